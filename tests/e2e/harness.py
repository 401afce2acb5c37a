"""Shared machinery of the end-to-end scenarios.

Every scenario script runs in a mount namespace of its own in which the
client's cache folders under /tmp are private, empty tmpfs mounts, starts its
own X server, and runs the real client binary from a working folder of its
own (a copy of shaders/ and textures/), with its own HOME.
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import json
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

import netproxy
import png_file

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("QUILLMERE_BINARY", os.path.join(REPO, "build", "quillmere"))
XHELPER = os.environ.get("QUILLMERE_XHELPER", os.path.join(REPO, "build", "tests", "xhelper"))
# A game controller to preload into the client (tests/e2e/virtual_pad.c).
VIRTUAL_PAD = os.environ.get("QUILLMERE_VIRTUAL_PAD", os.path.join(REPO, "build", "tests", "libvirtual_pad.so"))
CACHE_DIRS = ["/tmp/quillmere_textures", "/tmp/quillmere_shaders",
              "/tmp/quillmere_models", "/tmp/quillmere_music"]
WINDOW_TITLE = "Quillmere Online"
_NS_MARK = "QUILLMERE_E2E_NAMESPACE"
# For the scenarios that change content on the server: the client's pollers
# ask every 2 s instead of every 5 to 30 s.
FAST_POLLS = {"QUILLMERE_TEST_POLL_SECONDS": "2"}


def enter_private_namespace():
    """Re-runs the calling script inside its own mount namespace (once)."""
    if os.environ.get(_NS_MARK):
        for d in CACHE_DIRS:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0700", "tmpfs", d], check=True)
        return
    for d in CACHE_DIRS:
        os.makedirs(d, mode=0o700, exist_ok=True)
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare[1:1] = ["--user", "--map-root-user"]
    env = dict(os.environ, **{_NS_MARK: "1"})
    result = subprocess.run(unshare + [sys.executable] + sys.argv, env=env)
    sys.exit(result.returncode)


def clear_caches():
    for d in CACHE_DIRS:
        for name in os.listdir(d):
            path = os.path.join(d, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)


class XServer:
    """An Xvfb of the scenario's own, on a display number it picks itself."""

    def __init__(self, size="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


DEVSERVER = os.path.join(REPO, "devserver", "quillmere_devserver.py")
CONTENT_SOURCE = os.path.join(REPO, "devserver", "content")


LOADING_SCREENS_TOOL = os.environ.get("QUILLMERE_GEN_LOADING_SCREENS",
                                      os.path.join(REPO, "build", "gen_loading_screens"))


def ensure_generated_content():
    """Generates what the devserver's content folder lacks (once; scenarios
    running side by side wait for each other)."""
    subprocess.run([sys.executable, os.path.join(REPO, "tools", "prepare_content.py"),
                    "--loading-screens-tool", LOADING_SCREENS_TOOL], check=True)


class DevServer:
    """The real local servers on free loopback ports, with a content folder
    and an account database of the scenario's own."""

    def __init__(self, workdir, game=True, content=True, content_dir=None, with_loading_screens=True,
                 day_length=None):
        ensure_generated_content()
        self.content_dir = content_dir or os.path.join(workdir, "content")
        if not os.path.exists(self.content_dir):
            shutil.copytree(CONTENT_SOURCE, self.content_dir, ignore=shutil.ignore_patterns(".generate.lock"))
            if not with_loading_screens:
                shutil.rmtree(os.path.join(self.content_dir, "loading_screens"), ignore_errors=True)
        self.game_log = os.path.join(workdir, "game.log")
        self.db_path = os.path.join(workdir, "accounts.sqlite3")
        self.log_path = os.path.join(workdir, "devserver.log")
        args = [sys.executable, DEVSERVER, "--host", "127.0.0.1", "--game-port", "0", "--content-port", "0",
                "--content-dir", self.content_dir, "--db", self.db_path,
                "--game-log", self.game_log]
        if day_length is not None:
            args += ["--day-length", str(day_length)]
        if not game:
            args.append("--no-game")
        if not content:
            args.append("--no-content")
        self._log = open(self.log_path, "w")
        self.proc = subprocess.Popen(args, stdout=self._log, stderr=subprocess.STDOUT)
        self.game_port = self._port("game") if game else None
        self.content_port = self._port("content") if content else None
        self.content_url = f"http://127.0.0.1:{self.content_port}" if content else None

    def _port(self, tag):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with open(self.log_path) as f:
                found = re.search(rf"^\[{tag}\] listening on [\d.]+:(\d+)$", f.read(), re.MULTILINE)
            if found:
                return int(found.group(1))
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"devserver did not start its {tag} server:\n" + open(self.log_path).read())

    def post(self, path, fields):
        body = urllib.parse.urlencode(fields).encode()
        with urllib.request.urlopen(self.content_url + path, data=body, timeout=10) as answer:
            return json.loads(answer.read().decode())

    def admin(self, action, body=b"", **query):
        """A loopback admin request: bump or replace an asset while running,
        with the admin token the server wrote beside its database."""
        url = f"{self.content_url}/admin/{action}?{urllib.parse.urlencode(query)}"
        with open(self.db_path + ".admin-token") as f:
            headers = {"X-Admin-Token": f.read().strip()}
        request = urllib.request.Request(url, data=body, method="POST", headers=headers)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read().decode())

    def create_account(self, username, password="s3cret&=pass"):
        """Registers and logs in through the account service; returns the token."""
        self.post("/register", {"username": username, "password": password, "first_name": "Ana",
                                "last_name": "Test", "birth_year": "1990", "gender": "F",
                                "tos_accepted": "true"})
        return self.post("/login", {"username": username, "password": password})["token"]

    def account(self, username):
        """The stored account row (column name -> value), or None."""
        import sqlite3
        with sqlite3.connect(self.db_path) as db:
            db.row_factory = sqlite3.Row
            row = db.execute("SELECT * FROM accounts WHERE username = ?", (username,)).fetchone()
            return dict(row) if row else None

    def game_lines(self):
        """Lines the game server received, as (client id, line)."""
        if not os.path.exists(self.game_log):
            return []
        with open(self.game_log, encoding="utf-8", errors="replace") as f:
            return re.findall(r"^\[game\] recv (\d+): (.*)$", f.read(), re.MULTILINE)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self._log.close()


def write_session(home, token, username):
    folder = os.path.join(home, ".config", "quillmere")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "session.txt")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(f"{token}\n{username}\n")


class LineServer:
    """A game server stand-in on loopback that records every line it receives
    and sends what a test tells it to."""

    def __init__(self, greeting="", receive_buffer=None):
        self.greeting = greeting
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if receive_buffer:  # inherited by the connections: a reader that stops fills it soon
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.lines = []
        self.connections = []
        self.accepted = 0
        self.dropping = False  # set: every new connection is accepted and closed at once
        self.reading = threading.Event()
        self.reading.set()
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.accepted += 1
            if self.dropping:
                conn.close()
                continue
            with self._lock:
                self.connections.append(conn)
            if self.greeting:
                conn.sendall(self.greeting.encode())
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        pending = b""
        while True:
            self.reading.wait()
            try:
                chunk = conn.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self._lock:
                self.lines.extend(line.decode(errors="replace") for line in complete)

    def received(self):
        with self._lock:
            return list(self.lines)

    def wait_for_line(self, pattern, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.received():
                if re.search(pattern, line):
                    return line
            time.sleep(0.05)
        raise AssertionError(f"server never received '{pattern}': {self.received()[-20:]}")

    def send(self, text):
        with self._lock:
            conns = list(self.connections)
        for conn in conns:
            conn.sendall(text.encode())

    def close_connections(self):
        with self._lock:
            conns, self.connections = self.connections, []
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # the client went first: nothing is left to shut down
            conn.close()

    def stop(self):
        # A blocked accept() keeps a closed socket listening; shutdown wakes it.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.close_connections()


class ContentProxy:
    """A content server in front of the real one, on a loopback port of its
    own; what it does with each request is its subclass's `_answer`."""

    def __init__(self, upstream_url):
        import http.server
        self.upstream = urllib.parse.urlsplit(upstream_url)
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner._answer(self)

            def do_POST(self):
                owner._answer(self)

            def log_message(self, format, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    @staticmethod
    def read_body(request):
        length = int(request.headers.get("Content-Length") or 0)
        return request.rfile.read(length) if length else b""

    def _pass_on(self, request, body):
        """Answers with what the real server answers."""
        import http.client
        upstream = http.client.HTTPConnection(self.upstream.hostname, self.upstream.port, timeout=30)
        headers = {"Content-Type": request.headers["Content-Type"]} if request.headers.get("Content-Type") else {}
        upstream.request(request.command, request.path, body=body or None, headers=headers)
        answer = upstream.getresponse()
        data = answer.read()
        upstream.close()
        request.send_response(answer.status)
        request.send_header("Content-Length", str(len(data)))
        request.send_header("Connection", "close")
        request.end_headers()
        request.wfile.write(data)


class HoldingContent(ContentProxy):
    """Holds the requests whose path matches a held pattern: no answer at all
    until the pattern is released, when the request passes through; or, for a
    pattern held with a length, the answer's head and a few bytes of that
    length, then nothing, and the connection closes at the release. A held
    request also ends when the client closes its end. Everything else passes
    through. Every request is recorded as (method, path, body)."""

    def __init__(self, upstream_url):
        super().__init__(upstream_url)
        self._lock = threading.Lock()
        self._held = {}       # pattern -> announced length (None: no answer)
        self._holding = {}    # pattern -> requests held now
        self.requests = []

    def hold(self, pattern, length=None):
        with self._lock:
            self._held[pattern] = length

    def release(self, pattern):
        with self._lock:
            self._held.pop(pattern, None)

    def holding(self, pattern):
        with self._lock:
            return self._holding.get(pattern, 0)

    def wait_holding(self, pattern, count=1, timeout=40.0):
        if wait_until(lambda: self.holding(pattern) >= count, timeout=timeout) is not True:
            raise AssertionError(f"no request for '{pattern}' held; requests: {self.recorded()[-10:]}")

    def recorded(self):
        with self._lock:
            return list(self.requests)

    def _answer(self, request):
        body = self.read_body(request)
        path = urllib.parse.urlsplit(request.path).path
        with self._lock:
            self.requests.append((request.command, request.path, body.decode(errors="replace")))
            held = [(p, n) for p, n in self._held.items() if re.search(p, path)]
            pattern, announced = held[0] if held else (None, None)
            if pattern:
                self._holding[pattern] = self._holding.get(pattern, 0) + 1
        request.close_connection = True
        try:
            if pattern is not None:
                if announced is not None:
                    request.send_response(200)
                    request.send_header("Content-Length", str(announced))
                    request.send_header("Connection", "close")
                    request.end_headers()
                    request.wfile.write(b"x" * min(announced // 4, 1 << 20))
                    request.wfile.flush()
                if not self._wait_released(request, pattern) or announced is not None:
                    return
            self._pass_on(request, body)
        except OSError:
            pass  # the client went away
        finally:
            if pattern:
                with self._lock:
                    self._holding[pattern] -= 1

    def _wait_released(self, request, pattern):
        """True once `pattern` is released, false when the client closed its end first."""
        import select
        while True:
            with self._lock:
                if pattern not in self._held:
                    return True
            readable, _, _ = select.select([request.connection], [], [], 0.2)
            if readable and not request.connection.recv(1):
                return False


class UnansweringPort:
    """A loopback port whose listener never accepts and whose accept queue is
    full: the kernel drops further connection requests without an answer, as
    a host behind a silent firewall does."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.fillers = []
        # Connect until one attempt stays unanswered: the queue is full then.
        for _ in range(16):
            filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            filler.settimeout(0.2)
            self.fillers.append(filler)
            try:
                filler.connect(("127.0.0.1", self.port))
            except socket.timeout:
                return
        raise AssertionError("every connection to the full listener was answered")

    def stop(self):
        for s in self.fillers + [self.listener]:
            s.close()


class Client:
    """The real client, started in a working folder with its local data files."""

    def __init__(self, display, workdir, env=None, name="client", binary=None, cwd=None):
        self.workdir = workdir
        self.display = display
        self.stdout_path = os.path.join(workdir, f"{name}.stdout.log")
        self.stderr_path = os.path.join(workdir, f"{name}.stderr.log")
        home = os.path.join(workdir, f"{name}-home")
        self.home = home
        os.makedirs(home, exist_ok=True)
        full_env = dict(os.environ, DISPLAY=display, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))
        full_env.pop("WAYLAND_DISPLAY", None)
        full_env.update(env or {})
        self.env = full_env
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([binary or BINARY], cwd=cwd or workdir, env=full_env,
                                     stdout=self._out, stderr=self._err)
        self._window = None

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, pattern, timeout=30.0, stream="stdout", count=1):
        """Waits until `pattern` (a regex) has appeared `count` times; returns the matches."""
        deadline = time.monotonic() + timeout
        reader = self.stdout if stream == "stdout" else self.stderr
        while True:
            found = re.findall(pattern, reader(), re.MULTILINE)
            if len(found) >= count:
                return found
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(
                    f"'{pattern}' not seen {count} time(s) on {stream} (exit {self.proc.poll()})\n"
                    f"--- stdout ---\n{self.stdout()[-3000:]}\n--- stderr ---\n{self.stderr()[-3000:]}")
            time.sleep(0.1)

    def window(self):
        if self._window is None:
            # --all: the window must match both the process and the title.
            search = ["xdotool", "search", "--sync", "--all", "--pid", str(self.proc.pid), "--name", WINDOW_TITLE]
            out = subprocess.run(search, env=self.env, capture_output=True, text=True, timeout=20)
            self._window = out.stdout.split()[0]
        return self._window

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20)

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window())

    def tap(self, key, hold=0.0):
        """Presses and releases a key: at once, as a quick finger or a tool
        does (the press and release may fall between two frames and must still
        count), or held for `hold` seconds."""
        self.focus()
        if hold <= 0:
            self._key_action("key", key)
            return
        self.xdotool("keydown", key)
        time.sleep(hold)
        self._key_action("keyup", key)

    def _key_action(self, action, key):
        try:
            self.xdotool(action, key)
        except subprocess.CalledProcessError:
            if self.proc.poll() is None:
                raise  # the key may end the client; otherwise the window must still be there

    def skip_intro(self):
        """Ends the studio intro with a key as soon as it shows, and then the
        loading screen's pause, as a player who has seen them before does.
        The loading screen, when there is one, is shown in the frame the
        intro ends in."""
        self.wait_for(r"^\[intro\] run_intro\(\) iniciado$", timeout=20)
        self.tap("Escape")
        self.wait_for(r"^\[intro\] terminada ", timeout=10)
        if "[main] mostrando pantalla de carga" in self.stdout():
            self.tap("Escape")
            self.wait_for(r"^\[main\] pantalla de carga terminada$", timeout=10)

    def click(self, x, y, button=1):
        """Moves the pointer to window coordinates and clicks at once (press
        and release back to back)."""
        self.focus()
        self.xdotool("mousemove", "--window", self.window(), str(x), str(y))
        time.sleep(0.1)
        self.xdotool("click", str(button))
        time.sleep(0.1)

    def type_text(self, text):
        self.focus()
        self.xdotool("type", "--delay", "60", text)
        time.sleep(0.1)

    def request_close(self):
        subprocess.run([XHELPER, "close", self.window()], env=self.env, check=True, timeout=10)

    def screenshot(self, path):
        """The window's picture as (width, height, rgb bytes), also written to `path` (PPM)."""
        subprocess.run([XHELPER, "shot", self.window(), path], env=self.env, check=True, timeout=20)
        return read_ppm(path)

    def wait_exit(self, timeout=10.0):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"client still running after {timeout}s")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._out.close()
        self._err.close()


def memory_kb(pid):
    """VmRSS and VmHWM (the peak) of a process, in kB."""
    with open(f"/proc/{pid}/status") as f:
        status = f.read()
    return tuple(int(re.search(rf"^{key}:\s+(\d+) kB$", status, re.MULTILINE).group(1)) for key in ("VmRSS", "VmHWM"))


def wait_until(fetch, until=bool, timeout=20.0, interval=0.05):
    """Calls `fetch` until `until` holds for what it returns or `timeout`
    seconds pass; returns the last value, for the caller to assert on."""
    deadline = time.monotonic() + timeout
    while True:
        value = fetch()
        if until(value) or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def wait_until_steady(fetch, quiet=0.3, timeout=20.0):
    """Calls `fetch` every `quiet` seconds until it returns what it returned
    the time before, or `timeout` seconds pass; returns the last value."""
    value = fetch()
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(quiet)
        value, before = fetch(), value
        if value == before:
            break
    return value


def solid_png(width, height, rgba):
    """A PNG of one colour, for replacing a texture."""
    import struct
    import zlib
    row = b"\0" + bytes(rgba) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def progressive_jpeg(width, height):
    """A greyscale progressive JPEG whose one scan holds the blocks' DC values
    (all zero, each a one-bit code): 8192 x 8192 pixels take 128 KB."""
    def segment(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body
    blocks = -(-width // 8) * -(-height // 8)
    # One zero bit a block; the last byte is filled up with ones.
    bits = b"\x00" * (blocks // 8) + (bytes([0xFF >> (blocks % 8)]) if blocks % 8 else b"")
    return (b"\xff\xd8"
            + segment(0xDB, b"\x00" + bytes([1] * 64))                                  # quantisation table 0
            + segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")  # progressive frame
            + segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")                   # DC table: "0" is 0
            + segment(0xDA, b"\x01\x01\x00\x00\x00\x00")                                # DC scan, first pass
            + bits + b"\xff\xd9")


def huge_fragment():
    """A fragment shader source of a megabyte, sixty thousand statements."""
    statements = b"".join(b"    v += %d.0;\n" % i for i in range(60000))[:1000000]
    return b"#version 330 core\nout vec4 frag_color;\nvoid main() {\n    float v = 0.0;\n" + statements


def looping_fragment(program="block"):
    """The block (or sky) fragment shader with a loop of thousands of steps
    for every pixel: it builds, and holds every frame."""
    with open(os.path.join(REPO, "shaders", f"{program}_fragment.glsl"), "rb") as f:
        fragment = f.read()
    colour = {"block": b"mix(color, sky, fog_factor)", "sky": b"texture(sampler, lookup).rgb * shade"}[program]
    slow = fragment.replace(b"    frag_color = vec4(" + colour + b", 1.0);",
                            b"    float spin = 0.0;\n"
                            b"    for (int i = 0; i < 30000; i++) spin += sin(spin + float(i) * timer);\n"
                            b"    frag_color = vec4(" + colour + b" + 1e-9 * spin, 1.0);")
    assert slow != fragment, f"the {program} fragment shader no longer ends as the loop expects"
    return slow


def read_png(path):
    """An 8-bit RGB or RGBA PNG without interlacing as (width, height, rgb
    bytes); raises on anything else, a bad checksum or a short picture."""
    width, height, colour, pixels = png_file.read_png(path)
    return width, height, pixels if colour == 2 else bytes(b for i, b in enumerate(pixels) if i % 4 != 3)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    header = data.split(b"\n", 3)
    width, height = (int(v) for v in header[1].split())
    return width, height, header[3]


def pixel(image, x, y):
    width, _, rgb = image
    i = (y * width + x) * 3
    return tuple(rgb[i:i + 3])


class ClientScenario(unittest.TestCase):
    """Base of the scenarios: a private X server and working folder per test."""

    def setUp(self):
        clear_caches()
        self.workdir = tempfile.mkdtemp(prefix="quillmere_e2e_")
        for folder in ("shaders", "textures"):
            shutil.copytree(os.path.join(REPO, folder), os.path.join(self.workdir, folder))
        self.xserver = XServer()
        self.clients = []
        self.servers = []

    def tearDown(self):
        for c in self.clients:
            c.stop()
        for server in self.servers:
            server.stop()
        self.xserver.stop()
        # QUILLMERE_E2E_KEEP=1 keeps the working folder (logs, screenshots) to look at.
        if os.environ.get("QUILLMERE_E2E_KEEP"):
            print(f"kept {self.workdir}", file=sys.stderr)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start_devserver(self, **kwargs):
        server = DevServer(self.workdir, **kwargs)
        self.servers.append(server)
        return server

    def start_holding_content(self, devserver):
        server = HoldingContent(devserver.content_url)
        self.servers.append(server)
        return server

    def start_line_server(self, greeting=""):
        server = LineServer(greeting)
        self.servers.append(server)
        return server

    def start_proxy(self, target_port, receive_buffer=None):
        """A netproxy.Proxy in front of 127.0.0.1:`target_port`, a game
        server's or a content server's (whose requests then go to the proxy's
        `url`), stopped with the scenario."""
        proxy = netproxy.Proxy(target_port, receive_buffer=receive_buffer)
        self.servers.append(proxy)
        return proxy

    def start_client(self, env=None, game_port=None, content_url=None, name="client", display=None, binary=None,
                     cwd=None, skip_intro=False):
        full_env = {"QUILLMERE_MUSIC": "0"}
        if game_port is not None:
            full_env["QUILLMERE_GAME_PORT"] = str(game_port)
        if content_url is not None:
            full_env["QUILLMERE_CONTENT_URL"] = content_url
        full_env.update(env or {})
        client = Client(display or self.xserver.display, self.workdir, full_env, name=name, binary=binary, cwd=cwd)
        self.clients.append(client)
        if skip_intro:
            client.skip_intro()
        return client

    def start_x_server(self):
        """A further X server of the scenario's own, for a second window that
        must not cover the first one's picture."""
        server = XServer()
        self.servers.append(server)
        return server

    def start_game(self, devserver, username, game_port=None, env=None, name="client", display=None, binary=None,
                   cwd=None, skip_intro=True):
        """A player with a saved session: the client logs in by itself, the
        first class is confirmed with Enter, and the game runs. The intro is
        skipped unless `skip_intro` is false."""
        token = devserver.create_account(username)
        write_session(os.path.join(self.workdir, f"{name}-home"), token, username)
        client = self.start_client(env=env, name=name, content_url=devserver.content_url, display=display,
                                   binary=binary, cwd=cwd, skip_intro=skip_intro,
                                   game_port=game_port if game_port is not None else devserver.game_port)
        client.wait_for(r"^\[char_select\] starting$", timeout=40)
        client.tap("Return")
        client.wait_for(r"^\[main\] OUTER LOOP start$", timeout=30)
        client.wait_for(r"^\[main\] frame ", timeout=20)
        return client


def main():
    enter_private_namespace()
    unittest.main(module="__main__", verbosity=2)
