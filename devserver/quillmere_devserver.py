#!/usr/bin/env python3
"""Local servers for Quillmere Online, for `make run` and the end-to-end tests.

One program, standard library only, that plays the servers the client talks
to on loopback. Each server is a component with start() and stop(); main()
starts the components that were asked for and stops them on SIGINT/SIGTERM.

Game server (TCP line protocol, one message per line, fields separated by
commas):
  to a client when it connects: "U,id,x,y,z,yaw,pitch" (its id and start
      pose), "E,elapsed,day_length", the starter inventory "I,slot,item,count",
      HUD values "H,id,value", and the pose and name of every other client;
  from a client right after "V,1": "A,token", its session token. A token the
      account store knows (and that has not expired) names the connection
      after its user; without one within --guest-after seconds (default 5)
      the connection plays as "invitado<id>". The name goes out as
      "N,id,name" to the client itself and, once it has a pose, to every
      other; the newcomer gets the names of everyone present;
  relayed from a client to the others: "P,x,y,z,yaw,pitch" as
      "P,id,x,y,z,yaw,pitch", "T,text" as "T,name: text";
  to the others when a client leaves: "D,id".
Every line received is logged as "[game] recv <id>: <line>" on standard
output and, with --game-log, to that file; a token never is.

Content server (HTTP):
  account service: POST /register, POST /login, GET /validate-token?token=..,
      POST /set-class, backed by SQLite (salted scrypt hashes, and only the
      SHA-256 of each session token);
  static content from the content folder: /world/**.glb, /textures/,
      /shaders/, /hud/manifest.json, /music/, /api/loading_screens/, with the
      manifests built from the folder on every request;
  loopback admin requests that bump an asset's version or replace a file,
      so that hot reload can be watched: POST /admin/bump?kind=..&name=.. and
      POST /admin/replace?kind=..&file=.. (the new content as the body), each
      with the admin token in an X-Admin-Token header. The token is the one
      given, or else a random one made at start; either way it is written to
      an owner-only file beside the account database (DB.admin-token), where
      the subcommands below find it.
  Every request is logged as "[content] METHOD /path STATUS", without the
  query string, so that tokens never reach the log.

Subcommands that talk to a running content server's admin requests:
  quillmere_devserver.py bump [--content-url URL] [--db DB] KIND [NAME]
  quillmere_devserver.py replace [--content-url URL] [--db DB] KIND FILE [SOURCE]
"""
import argparse
import hashlib
import hmac
import http
import http.server
import json
import math
import os
import queue
import secrets
import signal
import socket
import socketserver
import sqlite3
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

DEFAULT_HOST = "127.0.0.1"
DEFAULT_GAME_PORT = 25566
DEFAULT_DAY_LENGTH = 600
DEFAULT_CONTENT_PORT = 8080
DEFAULT_CONTENT_URL = "http://127.0.0.1:8080"

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DEFAULT_CONTENT_DIR = os.path.join(HERE, "content")

_print_lock = threading.Lock()


def log(tag, text):
    with _print_lock:
        print(f"[{tag}] {text}", flush=True)


def printable(line):
    """The line with control characters shown as escapes, for the logs."""
    return "".join(c if c == "\t" or ord(c) >= 32 else f"\\x{ord(c):02x}" for c in line)


# --- Game server -----------------------------------------------------------

class GameConnection:
    """One connected client: its id, last pose and name, and a writer thread
    so that a client that stops reading never blocks the others."""

    MAX_LINE = 8192        # longer lines are dropped up to their line feed
    MAX_BACKLOG = 10000    # lines waiting for a slow reader before it is cut off

    def __init__(self, sock, client_id):
        self.sock = sock
        self.id = client_id
        self.pose = None   # the last "x,y,z,yaw,pitch" fields received
        self.name = None
        self._outbox = queue.Queue(self.MAX_BACKLOG)
        self._writer = threading.Thread(target=self._write_loop, daemon=True)
        self._writer.start()

    def send(self, line):
        try:
            self._outbox.put_nowait(line + "\n")
        except queue.Full:
            log("game", f"client {self.id} does not read, closing")
            self.close()

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self._outbox.put_nowait(None)
        except queue.Full:
            pass

    def _write_loop(self):
        while True:
            text = self._outbox.get()
            if text is None:
                return
            try:
                self.sock.sendall(text.encode("utf-8", errors="replace"))
            except OSError:
                self.close()
                return

    def lines(self):
        """Received lines without their line feed, until the connection ends."""
        pending = b""
        dropping = False
        while True:
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                if dropping:
                    dropping = False
                    continue
                if len(raw) > self.MAX_LINE:
                    log("game", f"client {self.id}: line of {len(raw)} bytes dropped")
                    continue
                yield raw.decode("utf-8", errors="replace")
            if len(pending) > self.MAX_LINE:
                if not dropping:
                    log("game", f"client {self.id}: line of more than {self.MAX_LINE} bytes dropped")
                dropping = True
                pending = b""


class GameServer:
    """The game server component."""

    # Slot, item, count.
    STARTER_INVENTORY = [(0, 1, 64), (1, 5, 32), (2, 17, 8), (3, 3, 16), (9, 12, 4)]
    HUD_VALUES = [("health", "1.00"), ("mana", "0.75"), ("gold", "120")]
    SPAWN_Y = 52.0
    MORNING = 0.3  # of a day: a little after seven

    GUEST_AFTER = 5.0  # seconds a connection has to name itself with a token

    def __init__(self, host=DEFAULT_HOST, port=DEFAULT_GAME_PORT, day_length=DEFAULT_DAY_LENGTH, log_path=None,
                 db_path=None, guest_after=GUEST_AFTER):
        self.host = host
        self.port = port
        self.day_length = day_length
        self.guest_after = guest_after
        self._accounts = AccountStore(db_path) if db_path else None
        self._log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self._lock = threading.Lock()
        self._clients = {}
        self._next_id = 1
        self._started = time.monotonic()
        self._server = None
        self._thread = None
        self._handlers = {"P": self._on_pose, "A": self._on_identity, "T": self._on_chat, "V": self._on_version}

    # Component interface.

    def start(self):
        game = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                game._serve(self.request)

        class Server(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        self._server = Server((self.host, self.port), Handler)
        self.port = self._server.server_address[1]
        # The poll interval bounds how long stop() waits for the accept loop.
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()
        log("game", f"listening on {self.host}:{self.port}")

    def stop(self):
        if self._server:
            self._server.shutdown()
            self._server.server_close()
        with self._lock:
            clients = list(self._clients.values())
        for c in clients:
            c.close()
        if self._log_file:
            with self._lock:
                self._log_file.close()
                self._log_file = None

    # Connections.

    def _serve(self, sock):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self._lock:
            conn = GameConnection(sock, self._next_id)
            self._next_id += 1
            others = list(self._clients.values())
            self._clients[conn.id] = conn
        log("game", f"client {conn.id} connected")
        for line in self._welcome(conn, others):
            conn.send(line)
        guest_timer = threading.Timer(self.guest_after, self._name_connection, (conn, None))
        guest_timer.daemon = True
        guest_timer.start()
        try:
            for line in conn.lines():
                self._record(conn.id, line)
                self._handle(conn, line)
        finally:
            guest_timer.cancel()
            with self._lock:
                self._clients.pop(conn.id, None)
            conn.close()
            self._broadcast(conn, f"D,{conn.id}")
            log("game", f"client {conn.id} disconnected")

    def _welcome(self, conn, others):
        x = 2.0 * ((conn.id - 1) % 8)
        yield f"U,{conn.id},{x:.2f},{self.SPAWN_Y:.2f},0.00,0.00,0.00"
        # A new world starts its first day in the morning.
        elapsed = time.monotonic() - self._started + self.MORNING * self.day_length
        yield f"E,{elapsed:.2f},{self.day_length}"
        for slot, item, count in self.STARTER_INVENTORY:
            yield f"I,{slot},{item},{count}"
        for element, value in self.HUD_VALUES:
            yield f"H,{element},{value}"
        for other in others:
            if other.pose:
                yield f"P,{other.id},{other.pose}"
            if other.name:
                yield f"N,{other.id},{other.name}"

    def _record(self, client_id, line):
        # A session token is a password for the session: never written anywhere.
        shown = "A,<token>" if line.startswith("A,") else line
        text = f"recv {client_id}: {printable(shown)}"
        log("game", text)
        with self._lock:
            if self._log_file:
                self._log_file.write(f"[game] {text}\n")
                self._log_file.flush()

    def _broadcast(self, sender, line):
        with self._lock:
            others = [c for c in self._clients.values() if c is not sender]
        for c in others:
            c.send(line)

    # Messages from a client; anything unknown or malformed is only logged.

    def _handle(self, conn, line):
        kind, comma, rest = line.partition(",")
        handler = self._handlers.get(kind)
        if handler and comma:
            handler(conn, rest.rstrip("\r"))

    def _on_version(self, conn, rest):
        pass

    def _on_pose(self, conn, rest):
        fields = [f.strip() for f in rest.split(",")]
        if len(fields) != 5:
            return
        try:
            values = [float(f) for f in fields]
        except ValueError:
            return
        if not all(math.isfinite(v) for v in values):
            return
        first = conn.pose is None
        conn.pose = ",".join(fields)
        self._broadcast(conn, f"P,{conn.id},{conn.pose}")
        # The others learn a name once they know the player it belongs to.
        if first and conn.name:
            self._broadcast(conn, f"N,{conn.id},{conn.name}")

    def _on_identity(self, conn, rest):
        user = self._accounts.user_of(rest.strip()) if self._accounts and rest.strip() else None
        self._name_connection(conn, user)

    def _name_connection(self, conn, user):
        """Names the connection once: after its user, or as a guest."""
        with self._lock:
            if conn.name is not None:
                return
            conn.name = user or f"invitado{conn.id}"
            others = [c for c in self._clients.values() if c is not conn]
        log("game", f"client {conn.id} is {conn.name}")
        conn.send(f"N,{conn.id},{conn.name}")
        for other in others:
            if other.name:
                conn.send(f"N,{other.id},{other.name}")
        if conn.pose:
            self._broadcast(conn, f"N,{conn.id},{conn.name}")

    def _on_chat(self, conn, rest):
        name = conn.name or f"invitado{conn.id}"
        self._broadcast(conn, f"T,{name}: {rest}")


# --- Content server ----------------------------------------------------------

class RequestError(Exception):
    """Ends a request with a JSON error answer."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


def json_bytes(value, compact=False):
    # Account answers stay compact: the client accepts "valid" only as the
    # exact text "valid":true, without a space after the colon. Manifests are
    # indented for people; the client's scanners skip the whitespace. Text is
    # written as UTF-8, never as \u escapes, which the scanners do not read.
    if compact:
        text = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    else:
        text = json.dumps(value, indent=2, ensure_ascii=False) + "\n"
    return text.encode("utf-8")


def listable_name(name):
    """Whether a file of the content folder may appear in a manifest. The
    client reads manifests with a quoted-key scan that knows no escapes, and
    the music list may hold no ']', so names that could cut a value or an
    array short are left out, as are hidden files."""
    return (bool(name) and not name.startswith(".")
            and not any(c in '"\\/[]{}' or ord(c) < 32 or ord(c) == 127 for c in name))


def inside(path, base):
    """Whether path, with every symbolic link resolved, lies within base."""
    real_base = os.path.realpath(base)
    real = os.path.realpath(path)
    return real != real_base and os.path.commonpath([real, real_base]) == real_base


def decode_segment(raw):
    """One percent-encoded path segment as a file name; a name that is not a
    single plain segment after decoding is refused."""
    try:
        name = urllib.parse.unquote(raw, errors="strict")
    except UnicodeDecodeError:
        raise RequestError(400, "bad file name")
    if name in ("", ".", "..") or any(c in "/\\\0" for c in name):
        raise RequestError(400, "bad file name")
    return name


def wav_duration(path):
    """Seconds of sound in a RIFF/WAVE file, from its header; 0 when the file
    is not one or its header is damaged."""
    try:
        with open(path, "rb") as f:
            head = f.read(12)
            if len(head) < 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
                return 0.0
            byte_rate = None
            while True:
                chunk = f.read(8)
                if len(chunk) < 8:
                    return 0.0
                kind, size = chunk[:4], int.from_bytes(chunk[4:], "little")
                if kind == b"fmt ":
                    fmt = f.read(size)
                    if len(fmt) < 12:
                        return 0.0
                    byte_rate = int.from_bytes(fmt[8:12], "little")
                    f.seek(size & 1, os.SEEK_CUR)
                elif kind == b"data":
                    return round(size / byte_rate, 3) if byte_rate else 0.0
                else:
                    f.seek(size + (size & 1), os.SEEK_CUR)
    except OSError:
        return 0.0


def admin_token_path(db_path):
    """The file beside the account database that holds the admin token."""
    return os.path.abspath(db_path) + ".admin-token"


def write_admin_token(path, token):
    """Writes the token to a new owner-only file that then takes the old
    one's place: a reader never sees it half written, and neither an old
    file's wider mode nor a link left in its place exposes it."""
    partial = f"{path}.{secrets.token_hex(4)}.part"
    fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(token + "\n")
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.unlink(partial)


def read_admin_token(path):
    """The token in the file, or None when there is none to read."""
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().strip() or None
    except OSError:
        return None


def file_digest(path, algorithm):
    digest = hashlib.new(algorithm)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


class AccountStore:
    """Accounts and session tokens in SQLite. Passwords are kept as salted
    scrypt hashes and tokens only as their SHA-256, so the file alone lets no
    one log in. One connection, used under a lock."""

    SCRYPT_N, SCRYPT_R, SCRYPT_P, HASH_LENGTH = 2 ** 14, 8, 1, 32
    SESSION_LIFETIME = 30 * 24 * 3600  # seconds a session token stays valid
    SCHEMA = """
        CREATE TABLE IF NOT EXISTS accounts (
            username      TEXT PRIMARY KEY,
            password_salt BLOB NOT NULL,
            password_hash BLOB NOT NULL,
            scrypt_n      INTEGER NOT NULL,
            scrypt_r      INTEGER NOT NULL,
            scrypt_p      INTEGER NOT NULL,
            first_name    TEXT NOT NULL,
            last_name     TEXT NOT NULL,
            birth_year    INTEGER NOT NULL,
            gender        TEXT NOT NULL,
            class         TEXT,
            created_at    INTEGER NOT NULL
        );
        CREATE TABLE IF NOT EXISTS sessions (
            token_sha256  TEXT PRIMARY KEY,
            username      TEXT NOT NULL REFERENCES accounts(username),
            created_at    INTEGER NOT NULL
        );
    """

    def __init__(self, path):
        folder = os.path.dirname(os.path.abspath(path))
        os.makedirs(folder, mode=0o700, exist_ok=True)
        # Created owner-only before SQLite opens it with the umask's mode.
        os.close(os.open(path, os.O_RDWR | os.O_CREAT, 0o600))
        self._lock = threading.Lock()
        self._db = sqlite3.connect(path, check_same_thread=False)
        with self._lock, self._db:
            self._db.executescript(self.SCHEMA)
        # Compared against when the user name is unknown, so that an unknown
        # name costs as much time as a wrong password.
        self._dummy = (secrets.token_bytes(16), self.SCRYPT_N, self.SCRYPT_R, self.SCRYPT_P)

    def close(self):
        with self._lock:
            self._db.close()

    @classmethod
    def _hash(cls, password, salt, n, r, p):
        return hashlib.scrypt(password.encode("utf-8"), salt=salt, n=n, r=r, p=p,
                              maxmem=256 * r * n, dklen=cls.HASH_LENGTH)

    def register(self, username, password, first_name, last_name, birth_year, gender):
        """False when the user name is taken."""
        salt = secrets.token_bytes(16)
        digest = self._hash(password, salt, self.SCRYPT_N, self.SCRYPT_R, self.SCRYPT_P)
        try:
            with self._lock, self._db:
                self._db.execute(
                    "INSERT INTO accounts (username, password_salt, password_hash, scrypt_n, scrypt_r, scrypt_p,"
                    " first_name, last_name, birth_year, gender, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                    (username, salt, digest, self.SCRYPT_N, self.SCRYPT_R, self.SCRYPT_P,
                     first_name, last_name, birth_year, gender, int(time.time())))
        except sqlite3.IntegrityError:
            return False
        return True

    def login(self, username, password):
        """A new session token, or None when the name or password is wrong."""
        with self._lock:
            row = self._db.execute(
                "SELECT password_salt, scrypt_n, scrypt_r, scrypt_p, password_hash FROM accounts WHERE username = ?",
                (username,)).fetchone()
        salt, n, r, p, stored = row if row else (*self._dummy, b"")
        if not hmac.compare_digest(self._hash(password, salt, n, r, p), stored):
            return None
        token = secrets.token_urlsafe(32)
        with self._lock, self._db:
            self._db.execute("INSERT INTO sessions (token_sha256, username, created_at) VALUES (?,?,?)",
                             (self._token_key(token), username, int(time.time())))
        return token

    def user_of(self, token):
        """The user name a session token belongs to, or None when it is
        unknown or older than SESSION_LIFETIME."""
        oldest = int(time.time()) - self.SESSION_LIFETIME
        with self._lock:
            row = self._db.execute("SELECT username FROM sessions WHERE token_sha256 = ? AND created_at >= ?",
                                   (self._token_key(token), oldest)).fetchone()
        return row[0] if row else None

    def set_class(self, username, class_name):
        with self._lock, self._db:
            self._db.execute("UPDATE accounts SET class = ? WHERE username = ?", (class_name, username))

    @staticmethod
    def _token_key(token):
        return hashlib.sha256(token.encode("utf-8")).hexdigest()


class AssetKind:
    """One folder of hot-reloadable content: where its files live, which
    files count, and how a file maps to the name whose version it bumps."""

    def __init__(self, name, folder, suffixes, fallback=None):
        self.name = name
        self.folder = folder
        self.suffixes = suffixes
        self.fallback = fallback   # a repository folder used while the content folder has none

    def version_key(self, file_name):
        """The name whose version a changed file bumps, or None when the file
        does not belong to this kind."""
        if not file_name.lower().endswith(self.suffixes):
            return None
        if self.name == "shaders":
            for ending in ("_vertex.glsl", "_fragment.glsl"):
                if file_name.endswith(ending) and len(file_name) > len(ending):
                    return file_name[:-len(ending)]
            return None
        if self.name == "hud":
            return "" if file_name == "manifest.json" else None
        if self.name == "music":
            return ""   # the client follows one version for the whole playlist
        return file_name


ASSET_KINDS = {kind.name: kind for kind in [
    AssetKind("textures", "textures", (".png",), fallback=os.path.join(REPO, "textures")),
    AssetKind("shaders", "shaders", (".glsl",), fallback=os.path.join(REPO, "shaders")),
    AssetKind("hud", "hud", (".json",)),
    AssetKind("music", "music", (".wav", ".flac", ".mp3", ".ogg")),
    AssetKind("loading_screens", "loading_screens", (".jpg", ".jpeg")),
]}

CONTENT_TYPES = {".json": "application/json", ".png": "image/png", ".glsl": "text/plain; charset=utf-8",
                 ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".glb": "model/gltf-binary",
                 ".wav": "audio/wav", ".flac": "audio/flac", ".mp3": "audio/mpeg", ".ogg": "audio/ogg"}


class Request:
    """What a route handler sees of one request."""

    def __init__(self, handler, method, path, query):
        self.handler = handler
        self.method = method
        self.path = path
        self.query = query
        self.client_ip = handler.client_address[0]
        self.headers = handler.headers

    def body(self, limit):
        if self.headers.get("Transfer-Encoding"):
            raise RequestError(411, "a Content-Length is required")
        length = self.headers.get("Content-Length")
        if length is None:
            raise RequestError(411, "a Content-Length is required")
        if not length.strip().isdigit():
            raise RequestError(400, "bad Content-Length")
        length = int(length)
        if length > limit:
            raise RequestError(413, "body too large")
        data = self.handler.rfile.read(length)
        if len(data) != length:
            raise RequestError(400, "body cut short")
        return data

    def form(self, fields, limit=64 * 1024):
        """The named fields of an url-encoded form body, each present once."""
        content_type = self.headers.get("Content-Type", "application/x-www-form-urlencoded")
        if content_type.split(";")[0].strip().lower() != "application/x-www-form-urlencoded":
            raise RequestError(400, "form expected")
        return self._fields(self.body(limit), fields)

    def params(self, fields, optional=()):
        """The named fields of the query string, each present once (optional
        ones at most once, "" when absent)."""
        # http.server decodes the request line as Latin-1: back to its bytes.
        return self._fields(self.query.encode("latin-1"), fields, optional)

    @staticmethod
    def _fields(raw, fields, optional=()):
        try:
            parsed = urllib.parse.parse_qs(raw.decode("utf-8"), keep_blank_values=True,
                                           encoding="utf-8", errors="strict", max_num_fields=64)
        except (UnicodeDecodeError, ValueError):
            raise RequestError(400, "bad form")
        values = {}
        for name in (*fields, *optional):
            given = parsed.get(name)
            if given is None and name in optional:
                given = [""]
            if given is None:
                raise RequestError(400, f"missing {name}")
            if len(given) != 1:
                # Two values would leave it to chance which one counts.
                raise RequestError(400, f"repeated {name}")
            values[name] = given[0]
        return values


class Response:
    def __init__(self, status, body, content_type="application/json"):
        self.status = status
        self.body = body
        self.content_type = content_type


def json_answer(value, status=200):
    return Response(status, json_bytes(value, compact=True))


class ContentHandler(http.server.BaseHTTPRequestHandler):
    """Hands every request to the ContentServer's routes and keeps the logs
    free of query strings and of anything else a client sent."""

    server_version = "QuillmereDevserver/1"
    sys_version = ""
    timeout = 15   # an idle or stalled connection frees its thread after this

    def do_GET(self):
        self._dispatch("GET")

    def do_POST(self):
        self._dispatch("POST")

    def _dispatch(self, method):
        path, _, query = self.path.partition("?")
        path = path.partition("#")[0]
        try:
            response = self.server.content.handle(Request(self, method, path, query.partition("#")[0]))
        except RequestError as e:
            response = json_answer({"ok": False, "error": e.message}, e.status)
        except Exception as e:  # a fault of ours: answer and keep serving
            log("content", f"{method} {printable(path)}: internal error {type(e).__name__}")
            response = json_answer({"ok": False, "error": "internal error"}, 500)
        self._send(response)

    def _send(self, response):
        try:
            self.send_response(response.status)
            self.send_header("Content-Type", response.content_type)
            self.send_header("Content-Length", str(len(response.body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(response.body)
        except OSError:
            self.close_connection = True   # the client is gone

    def send_error(self, code, message=None, explain=None):
        # Requests too broken to route. The stock page would echo the request
        # line, query string included; the answer is a plain JSON error.
        self.close_connection = True
        try:
            phrase = http.HTTPStatus(code).phrase.lower()
        except ValueError:
            phrase = "error"
        self._send(json_answer({"ok": False, "error": phrase}, code))

    def log_request(self, code="-", size="-"):
        path = (getattr(self, "path", None) or "").partition("?")[0].partition("#")[0]
        status = code.value if isinstance(code, http.HTTPStatus) else code
        log("content", f"{self.command or '-'} {printable(path) or '-'} {status}")

    def log_message(self, format, *args):
        log("content", printable(format % args))


class ContentServer:
    """The content server component."""

    FORM_LIMIT = 64 * 1024
    UPLOAD_LIMIT = 64 * 1024 * 1024
    USERNAME_BYTES = 31    # the client keeps at most 31 bytes of a user name
    PASSWORD_BYTES = 1024
    FIELD_BYTES = 255

    def __init__(self, host, port, content_dir, db_path, admin_token=None):
        self.host = host
        self.port = port
        self.content_dir = os.path.abspath(content_dir)
        self.db_path = db_path
        self._admin_token = admin_token or secrets.token_urlsafe(32)
        self._versions = {}   # (kind, name) -> number of bumps
        self._versions_lock = threading.Lock()
        self._accounts = None
        self._server = None
        self._thread = None
        self._routes = {
            ("POST", "/register"): self._register,
            ("POST", "/login"): self._login,
            ("GET", "/validate-token"): self._validate_token,
            ("POST", "/set-class"): self._set_class,
            ("GET", "/textures/manifest.json"): self._texture_manifest,
            ("GET", "/shaders/manifest.json"): self._shader_manifest,
            ("GET", "/hud/manifest.json"): self._hud_manifest,
            ("GET", "/music/manifest.json"): self._music_manifest,
            ("GET", "/api/loading_screens/manifest"): self._loading_screen_manifest,
            ("POST", "/admin/bump"): self._admin_bump,
            ("POST", "/admin/replace"): self._admin_replace,
        }
        # Files below a prefix, after the exact paths above.
        self._file_routes = [
            ("/world/", self._world_file),
            ("/textures/", lambda rest: self._asset_file("textures", rest)),
            ("/shaders/", lambda rest: self._asset_file("shaders", rest)),
            ("/music/", lambda rest: self._asset_file("music", rest)),
            ("/api/loading_screens/", lambda rest: self._asset_file("loading_screens", rest)),
        ]

    # Component interface.

    def start(self):
        self._accounts = AccountStore(self.db_path)

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def handle_error(self, request, client_address):
                log("content", f"connection from {client_address[0]} failed: {sys.exc_info()[0].__name__}")

        try:
            self._server = Server((self.host, self.port), ContentHandler)
            write_admin_token(admin_token_path(self.db_path), self._admin_token)
        except OSError:
            if self._server:
                self._server.server_close()
            self._accounts.close()
            raise
        self._server.content = self
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()
        log("content", f"listening on {self.host}:{self.port}")

    def stop(self):
        if self._server:
            self._server.shutdown()
            self._server.server_close()
        if self._accounts:
            self._accounts.close()

    # Routing.

    def handle(self, request):
        route = self._routes.get((request.method, request.path))
        if route:
            return route(request)
        if request.method == "GET":
            for prefix, serve in self._file_routes:
                if request.path.startswith(prefix):
                    return serve(request.path[len(prefix):])
        if any(path == request.path for _, path in self._routes):
            raise RequestError(405, "method not allowed")
        raise RequestError(404, "not found")

    # Account service.

    def _register(self, request):
        form = request.form(["username", "password", "first_name", "last_name", "birth_year", "gender",
                             "tos_accepted"], self.FORM_LIMIT)
        username = self._username(form["username"])
        password = self._password(form["password"])
        for name in ("first_name", "last_name"):
            if len(form[name].encode("utf-8")) > self.FIELD_BYTES or not form[name].isprintable():
                raise RequestError(400, f"bad {name}")
        if form["tos_accepted"] != "true":
            raise RequestError(400, "the terms must be accepted")
        if form["gender"] not in ("M", "F"):
            raise RequestError(400, "gender must be M or F")
        year = form["birth_year"]
        if not (year.isascii() and year.isdigit() and 1 <= len(year) <= 4):
            raise RequestError(400, "bad birth_year")
        if not self._accounts.register(username, password, form["first_name"], form["last_name"],
                                       int(year), form["gender"]):
            return json_answer({"ok": False, "error": "user exists"})
        return json_answer({"ok": True})

    def _login(self, request):
        form = request.form(["username", "password"], self.FORM_LIMIT)
        token = self._accounts.login(form["username"], form["password"])
        if token is None:
            return json_answer({"ok": False})
        return json_answer({"ok": True, "token": token, "username": form["username"]})

    def _validate_token(self, request):
        token = request.params(["token"])["token"]
        username = self._accounts.user_of(token) if token else None
        if username is None:
            return json_answer({"ok": False, "valid": False})
        return json_answer({"ok": True, "valid": True, "username": username})

    def _set_class(self, request):
        form = request.form(["username", "token", "class"], self.FORM_LIMIT)
        class_name = form["class"]
        if not class_name or len(class_name.encode("utf-8")) > self.USERNAME_BYTES or not class_name.isprintable():
            raise RequestError(400, "bad class")
        if not form["token"] or self._accounts.user_of(form["token"]) != form["username"]:
            return json_answer({"ok": False}, 403)
        self._accounts.set_class(form["username"], class_name)
        return json_answer({"ok": True})

    def _username(self, name):
        # No spaces or control characters: the name travels in game lines.
        if (not name or len(name.encode("utf-8")) > self.USERNAME_BYTES
                or any(c.isspace() or not c.isprintable() or c == "," for c in name)):
            raise RequestError(400, "bad username")
        return name

    def _password(self, password):
        if not password or len(password.encode("utf-8")) > self.PASSWORD_BYTES:
            raise RequestError(400, "bad password")
        return password

    # Content folder.

    def _folder(self, kind):
        """The folder a kind's files come from, and the folder none of them
        may leave: the content folder's own, or the repository's while the
        content folder has none."""
        own = os.path.join(self.content_dir, kind.folder)
        if kind.fallback and not os.path.isdir(own):
            return kind.fallback, kind.fallback
        return own, self.content_dir

    def _files(self, kind):
        """Sorted (name, path) of the files a kind's manifest lists; only these
        are served."""
        folder, root = self._folder(kind)
        try:
            names = sorted(os.listdir(folder))
        except OSError:
            return []
        files = []
        for name in names:
            path = os.path.join(folder, name)
            if (listable_name(name) and kind.version_key(name) is not None
                    and os.path.isfile(path) and inside(path, root)):
                files.append((name, path))
        return files

    def _version(self, kind, name):
        with self._versions_lock:
            return str(1 + self._versions.get((kind, name), 0))

    def _bump(self, kind, name):
        with self._versions_lock:
            self._versions[(kind, name)] = self._versions.get((kind, name), 0) + 1
            return str(1 + self._versions[(kind, name)])

    def _asset_file(self, kind_name, rest):
        kind = ASSET_KINDS[kind_name]
        name = decode_segment(rest)
        for listed, path in self._files(kind):
            if listed == name:
                return self._file_answer(path)
        raise RequestError(404, "not found")

    def _world_file(self, rest):
        names = [decode_segment(segment) for segment in rest.split("/")]
        world = os.path.join(self.content_dir, "world")
        path = os.path.join(world, *names)
        if not names[-1].endswith(".glb") or not os.path.isfile(path) or not inside(path, self.content_dir):
            raise RequestError(404, "not found")
        return self._file_answer(path)

    @staticmethod
    def _file_answer(path):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            raise RequestError(404, "not found")
        content_type = CONTENT_TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream")
        return Response(200, data, content_type)

    # Manifests, built from the folders on every request.

    def _texture_manifest(self, request):
        kind = ASSET_KINDS["textures"]
        return Response(200, json_bytes({"textures": [
            {"file": name, "version": self._version("textures", name)} for name, _ in self._files(kind)]}))

    def _shader_programs(self):
        """Program name -> (vertex file, fragment file), for complete pairs."""
        kind = ASSET_KINDS["shaders"]
        names = {name for name, _ in self._files(kind)}
        programs = {}
        for name in sorted(names):
            program = kind.version_key(name)
            vertex, fragment = f"{program}_vertex.glsl", f"{program}_fragment.glsl"
            if vertex in names and fragment in names:
                programs[program] = (vertex, fragment)
        return programs

    def _shader_manifest(self, request):
        # The program's name comes before its "version" within one object:
        # the client finds the quoted name, then the version before the '}'.
        return Response(200, json_bytes({"programs": [
            {"name": program, "vertex": vertex, "fragment": fragment, "version": self._version("shaders", program)}
            for program, (vertex, fragment) in self._shader_programs().items()]}))

    def _hud_manifest(self, request):
        path = os.path.join(self.content_dir, "hud", "manifest.json")
        if not os.path.isfile(path) or not inside(path, self.content_dir):
            return Response(200, json_bytes({"hud_enabled": True, "elements": []}))
        return self._file_answer(path)

    def _music_manifest(self, request):
        tracks = []
        for name, path in self._files(ASSET_KINDS["music"]):
            stem = os.path.splitext(name)[0]
            tracks.append({
                "file": name,
                "title": stem.replace("_", " "),
                "duration_seconds": wav_duration(path) if name.lower().endswith(".wav") else 0,
                "size": os.path.getsize(path),
                "sha256": file_digest(path, "sha256"),
            })
        return Response(200, json_bytes({"version": self._version("music", ""), "tracks": tracks}))

    def _loading_screen_manifest(self, request):
        screens = []
        for number, (name, path) in enumerate(self._files(ASSET_KINDS["loading_screens"]), start=1):
            screens.append({"id": number, "filename": name, "phase": self._phase(name),
                            "md5": file_digest(path, "md5"), "version": self._version("loading_screens", name)})
        return Response(200, json_bytes({"screens": screens}))

    @staticmethod
    def _phase(name):
        """A screen named "phase<N>_..." belongs to phase N; every other one to
        phase 1, the phase the client shows at start-up."""
        head = name.partition("_")[0]
        if head.startswith("phase") and head[5:].isascii() and head[5:].isdigit():
            return int(head[5:])
        return 1

    # Admin requests.

    def _admin_check(self, request):
        if request.client_ip not in ("127.0.0.1", "::1", "::ffff:127.0.0.1"):
            raise RequestError(403, "admin requests only from loopback")
        # A web page the developer visits may post to loopback too; browsers
        # mark such requests with an Origin, scripts and curl do not.
        if request.headers.get("Origin"):
            raise RequestError(403, "admin requests are not for browsers")
        given = request.headers.get("X-Admin-Token", "")
        if not hmac.compare_digest(given.encode("utf-8"), self._admin_token.encode("utf-8")):
            raise RequestError(403, "admin token required")

    def _admin_kind(self, request, field, optional=False):
        self._admin_check(request)
        values = request.params(["kind"] + ([] if optional else [field]), [field] if optional else [])
        kind = ASSET_KINDS.get(values["kind"])
        if kind is None:
            raise RequestError(400, f"kind must be one of {', '.join(ASSET_KINDS)}")
        return kind, values[field]

    def _admin_bump(self, request):
        kind, name = self._admin_kind(request, "name", optional=True)
        if kind.name in ("hud", "music"):
            name = ""
        elif kind.name == "shaders":
            if name not in self._shader_programs():
                raise RequestError(404, "no such shader program")
        elif name not in {listed for listed, _ in self._files(kind)}:
            raise RequestError(404, f"no such file in {kind.name}")
        version = self._bump(kind.name, name)
        log("content", f"{kind.name} {name or '(all)'} now at version {version}")
        return json_answer({"ok": True, "kind": kind.name, "name": name, "version": version})

    def _admin_replace(self, request):
        kind, file_name = self._admin_kind(request, "file")
        key = kind.version_key(file_name) if listable_name(file_name) else None
        if key is None:
            raise RequestError(400, f"not a file name of {kind.name}")
        data = request.body(self.UPLOAD_LIMIT)
        folder = os.path.join(self.content_dir, kind.folder)
        if kind.fallback and not os.path.isdir(folder):
            # The first change makes the content folder's own copy of the
            # repository's files; the repository's stay as they are.
            self._copy_folder(kind.fallback, folder)
        os.makedirs(folder, exist_ok=True)
        if not inside(folder, self.content_dir):
            raise RequestError(403, "folder outside the content folder")
        target = os.path.join(folder, file_name)
        partial = os.path.join(folder, f".{file_name}.{secrets.token_hex(4)}.part")
        try:
            with open(partial, "xb") as f:
                f.write(data)
            os.replace(partial, target)
        finally:
            if os.path.exists(partial):
                os.unlink(partial)
        version = self._bump(kind.name, key)
        log("content", f"{kind.name} {file_name} replaced ({len(data)} bytes), {key or '(all)'} now at version {version}")
        return json_answer({"ok": True, "kind": kind.name, "file": file_name, "name": key, "version": version})

    @staticmethod
    def _copy_folder(source, destination):
        staging = f"{destination}.{secrets.token_hex(4)}.part"
        os.makedirs(staging)
        for name in os.listdir(source):
            path = os.path.join(source, name)
            if listable_name(name) and os.path.isfile(path):
                with open(path, "rb") as src, open(os.path.join(staging, name), "wb") as dst:
                    dst.write(src.read())
        try:
            os.rename(staging, destination)
        except OSError:   # another request made it first
            for name in os.listdir(staging):
                os.unlink(os.path.join(staging, name))
            os.rmdir(staging)


# --- Admin subcommands ---------------------------------------------------------

def admin_request(content_url, admin_token, action, params, body=b""):
    """POSTs one admin request; returns (status, answer text)."""
    url = f"{content_url.rstrip('/')}/admin/{action}?{urllib.parse.urlencode(params)}"
    request = urllib.request.Request(url, data=body, method="POST")
    request.add_header("Content-Type", "application/octet-stream")
    request.add_header("X-Admin-Token", admin_token)
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.read().decode("utf-8", errors="replace")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", errors="replace")


def admin_main(argv):
    parser = argparse.ArgumentParser(prog="quillmere_devserver.py " + argv[0],
                                     description="Bump an asset's version or replace a file on a running content server.")
    parser.add_argument("--content-url", default=os.environ.get("QUILLMERE_CONTENT_URL", DEFAULT_CONTENT_URL),
                        help="content server base URL (default: QUILLMERE_CONTENT_URL or %(default)s)")
    parser.add_argument("--admin-token", default=os.environ.get("QUILLMERE_ADMIN_TOKEN"),
                        help="the server's admin token (default: QUILLMERE_ADMIN_TOKEN, else the token file "
                             "beside the server's account database)")
    parser.add_argument("--db", default=default_db_path(),
                        help="the running server's account database, beside which its admin token lies "
                             "(default %(default)s)")
    parser.add_argument("kind", choices=sorted(ASSET_KINDS))
    if argv[0] == "bump":
        parser.add_argument("name", nargs="?", default="",
                            help="texture or loading-screen file, or shader program; not needed for hud and music")
        args = parser.parse_args(argv[1:])
        params, body = {"kind": args.kind, "name": args.name}, b""
    else:
        parser.add_argument("file", help="file name in the kind's folder, such as block_fragment.glsl")
        parser.add_argument("source", nargs="?", help="file with the new content (default: standard input)")
        args = parser.parse_args(argv[1:])
        params = {"kind": args.kind, "file": args.file}
        if args.source:
            with open(args.source, "rb") as f:
                body = f.read()
        else:
            body = sys.stdin.buffer.read()
    token = args.admin_token or read_admin_token(admin_token_path(args.db))
    if not token:
        print(f"[devserver] no admin token: give --admin-token, set QUILLMERE_ADMIN_TOKEN, or name the "
              f"running server's --db (no token in {admin_token_path(args.db)})", file=sys.stderr)
        return 1
    try:
        status, text = admin_request(args.content_url, token, argv[0], params, body)
    except OSError as e:
        print(f"[devserver] {args.content_url}: {e}", file=sys.stderr)
        return 1
    print(text)
    return 0 if status == 200 else 1


# --- Program -----------------------------------------------------------------

def parse_args(argv):
    parser = argparse.ArgumentParser(description="Local servers for Quillmere Online.")
    parser.add_argument("--host", default=DEFAULT_HOST, help="address to listen on (default %(default)s)")
    parser.add_argument("--game-port", type=int, default=DEFAULT_GAME_PORT,
                        help="game server port, 0 picks a free one (default %(default)s)")
    parser.add_argument("--game-log", metavar="FILE", help="also append every line the game server receives here")
    parser.add_argument("--day-length", type=int, default=DEFAULT_DAY_LENGTH,
                        help="seconds of one game day sent to clients (default %(default)s)")
    parser.add_argument("--content-port", type=int, default=DEFAULT_CONTENT_PORT,
                        help="content server port, 0 picks a free one (default %(default)s)")
    parser.add_argument("--content-dir", default=DEFAULT_CONTENT_DIR,
                        help="folder the content is served from (default %(default)s)")
    parser.add_argument("--db", default=default_db_path(),
                        help="SQLite file of the account service (default %(default)s)")
    parser.add_argument("--admin-token", default=os.environ.get("QUILLMERE_ADMIN_TOKEN"),
                        help="the X-Admin-Token admin requests need (default: QUILLMERE_ADMIN_TOKEN, else a "
                             "random one); written owner-only to DB.admin-token for the subcommands. Admin "
                             "requests are taken from loopback only")
    parser.add_argument("--guest-after", type=float, default=GameServer.GUEST_AFTER, metavar="SECONDS",
                        help="a connection without a valid session token by then plays as a guest "
                             "(default %(default)s)")
    parser.add_argument("--no-game", action="store_true", help="do not start the game server")
    parser.add_argument("--no-content", action="store_true", help="do not start the content server")
    return parser.parse_args(argv)


def default_db_path():
    """The account database lives in the user's state folder, outside the
    repository, so that accounts survive a clean checkout."""
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.path.expanduser("~"), ".local", "state")
    return os.path.join(state, "quillmere", "accounts.sqlite3")


def build_components(args):
    """The servers asked for on the command line, in start order."""
    components = []
    if not args.no_game:
        components.append(GameServer(args.host, args.game_port, args.day_length, args.game_log, args.db,
                                     args.guest_after))
    if not args.no_content:
        components.append(ContentServer(args.host, args.content_port, args.content_dir, args.db, args.admin_token))
    return components


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] in ("bump", "replace"):
        return admin_main(argv)
    args = parse_args(argv)
    components = build_components(args)
    # Blocked before any thread starts, so that every thread inherits the mask
    # and the main thread alone takes the signal, at once, in sigwait.
    stop_signals = {signal.SIGINT, signal.SIGTERM}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    started = []
    try:
        for component in components:
            component.start()
            started.append(component)
        signal.sigwait(stop_signals)
    except (OSError, sqlite3.Error) as e:
        print(f"[devserver] {e}", file=sys.stderr, flush=True)
        return 1
    finally:
        for component in reversed(started):
            component.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
