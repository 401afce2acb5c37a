"""make soak: the real client under Xvfb, with QUILLMERE_RECONNECT=1, for
SOAK_SECONDS (default 600) against a content server and a game server that
misbehave at random, chosen with a seed that is printed (SOAK_SEED gives it
back to replay a run). Samples the client's resident memory, descriptors,
threads and logged frame rate every second, asks it to close at the end,
prints one table and exits non-zero on any miss. SOAK_BUILD=asan runs the
AddressSanitizer build."""
import os
import random
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

SECONDS = float(os.environ.get("SOAK_SECONDS") or 600)
SEED = int(os.environ["SOAK_SEED"]) if os.environ.get("SOAK_SEED") else random.SystemRandom().randrange(1 << 32)
BUILD = os.environ.get("SOAK_BUILD", "")
PROGRESS_EVERY = 30.0  # seconds between two progress lines
BINARY = os.path.join(harness.REPO, "build-asan", "quillmere") if BUILD == "asan" else harness.BINARY
if BUILD == "asan":
    # The system libraries' own leaks at exit (SDL's D-Bus connection) are not the client's.
    os.environ.setdefault("LSAN_OPTIONS", f"suppressions={harness.REPO}/tests/lsan.supp:print_suppressions=0")

# What the content server does with a request, and how often.
CONTENT_FAULTS = [("normal", 40), ("stall", 6), ("cut", 6), ("lying_length", 6), ("not_found", 5),
                  ("server_error", 5), ("redirect_loop", 4), ("random_bytes", 6), ("endless", 4),
                  ("huge_image", 5), ("heavy", 9)]
# Requests the session needs: answered as the real server answers them.
ACCOUNT_PATHS = ("/login", "/register", "/validate-token", "/set-class")


class Chance:
    """The run's one random source, shared by the servers' threads."""

    def __init__(self, seed):
        self._random = random.Random(seed)
        self._lock = threading.Lock()

    def __getattr__(self, name):
        method = getattr(self._random, name)

        def locked(*args, **kwargs):
            with self._lock:
                return method(*args, **kwargs)
        return locked


def tiny_rate_wav():
    """A WAV header claiming 1 Hz, and a little data."""
    import struct
    data = b"\0" * 8000
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 1, 2, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


def nested_nodes_model(count):
    nodes = ",".join('{"children": [%d]}' % (i + 1) for i in range(count - 1)) + ",{}"
    return ('{"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [%s]}' % nodes).encode()


def huge_png_header():
    """A PNG whose header claims 100,000 x 100,000 pixels."""
    import struct
    import zlib
    head = struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", len(head)) + b"IHDR" + head +
            struct.pack(">I", zlib.crc32(b"IHDR" + head)))


def heavy_body(path):
    """One of the bounded-costs cases, for what the path asks for."""
    if path.startswith("/music/"):
        return tiny_rate_wav()
    if path.startswith("/shaders/") and path.endswith("fragment.glsl"):
        return harness.looping_fragment() if hash(path) % 2 else harness.huge_fragment()[:60000]
    if path.startswith("/world/"):
        return nested_nodes_model(20000)
    return harness.progressive_jpeg(8192, 8192)


class ChaosContent(harness.ContentProxy):
    """Each content request gets one of CONTENT_FAULTS at random."""

    def __init__(self, upstream_url, chance):
        super().__init__(upstream_url)
        self.chance = chance
        self.counts = {name: 0 for name, _ in CONTENT_FAULTS}
        self.stopping = threading.Event()

    def _answer(self, request):
        body = self.read_body(request)
        path = urllib.parse.urlsplit(request.path).path
        request.close_connection = True
        fault = "normal"
        if request.command == "GET" and path not in ACCOUNT_PATHS:
            fault = self.chance.choices([n for n, _ in CONTENT_FAULTS], [w for _, w in CONTENT_FAULTS])[0]
        self.counts[fault] += 1
        try:
            getattr(self, "_" + fault)(request, body, path)
        except OSError:
            pass  # the client went away

    def _head(self, request, status, length=None, extra=()):
        request.send_response(status)
        if length is not None:
            request.send_header("Content-Length", str(length))
        for name, value in extra:
            request.send_header(name, value)
        request.send_header("Connection", "close")
        request.end_headers()

    def _normal(self, request, body, path):
        self._pass_on(request, body)

    def _stall(self, request, body, path):
        self.stopping.wait(self.chance.uniform(1.0, 20.0))
        self._pass_on(request, body)

    def _cut(self, request, body, path):
        self._head(request, 200, 100000)
        request.wfile.write(os.urandom(self.chance.randrange(0, 50000)))

    def _lying_length(self, request, body, path):
        data = os.urandom(2000)
        self._head(request, 200, self.chance.choice([10, 1 << 40, len(data) * 50]))
        request.wfile.write(data)

    def _not_found(self, request, body, path):
        self._head(request, 404, 0)

    def _server_error(self, request, body, path):
        self._head(request, 500, 0)

    def _redirect_loop(self, request, body, path):
        self._head(request, 302, 0, [("Location", request.path)])

    def _random_bytes(self, request, body, path):
        data = os.urandom(self.chance.randrange(1, 200000))
        self._head(request, 200, len(data))
        request.wfile.write(data)

    def _endless(self, request, body, path):
        self._head(request, 200)
        block = os.urandom(65536)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not self.stopping.is_set():
            request.wfile.write(block)

    def _huge_image(self, request, body, path):
        data = huge_png_header()
        self._head(request, 200, len(data))
        request.wfile.write(data)

    def _heavy(self, request, body, path):
        data = heavy_body(path)
        self._head(request, 200, len(data))
        request.wfile.write(data)


class ChaosGame:
    """A game server whose lines are valid for up to 127 players, mixed with
    malformed ones, mebibyte lines, NUL bytes and floods; its reader stalls
    now and then, its connection freezes now and then (neither read nor
    written for a while, the socket open), and it drops the connection about
    once a minute; after a drop it may accept and drop the next connections
    at once, one of them after a mebibyte of junk."""

    def __init__(self, chance):
        self.chance = chance
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.connections = 0
        self.drops = 0
        self.freezes = 0
        self.refusals = 0       # connections accepted and dropped at once
        self.refusing = 0       # how many of the next connections get that
        self.lines_sent = 0
        self.frozen = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def stop(self):
        self.stopping.set()
        self.listener.close()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            if self.refusing > 0:
                self.refusing -= 1
                self.refusals += 1
                try:
                    if self.chance.random() < 0.5:
                        conn.sendall(bytes(self.chance.randrange(256) for _ in range(1 << 10)) * 1024)
                except OSError:
                    pass
                conn.close()
                continue
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()
            threading.Thread(target=self._talk, args=(conn,), daemon=True).start()

    def _read(self, conn):
        try:
            while not self.stopping.is_set():
                if self.chance.random() < 0.02:
                    time.sleep(self.chance.uniform(0.5, 3.0))  # a reader that stalls
                while self.frozen.is_set() and not self.stopping.is_set():
                    time.sleep(0.1)
                if not conn.recv(65536):
                    return
        except OSError:
            return

    def _valid_lines(self, count):
        lines = []
        for _ in range(count):
            pid = self.chance.randrange(1, 128)
            kind = self.chance.random()
            if kind < 0.6:
                lines.append("P,%d,%.2f,%.2f,%.2f,%.2f,%.2f" % (
                    pid, self.chance.uniform(-60, 60), self.chance.uniform(48, 70), self.chance.uniform(-60, 60),
                    self.chance.uniform(0, 6.28), self.chance.uniform(-1.5, 1.5)))
            elif kind < 0.7:
                lines.append("N,%d,jugador%d" % (pid, pid))
            elif kind < 0.78:
                lines.append("T,jugador%d: %s" % (pid, "hola " * self.chance.randrange(1, 20)))
            elif kind < 0.86:
                lines.append("H,%s,%.3f" % (self.chance.choice(["health", "mana", "oro"]), self.chance.random()))
            elif kind < 0.92:
                lines.append("I,%d,%d,%d" % (self.chance.randrange(0, 36), self.chance.randrange(1, 60),
                                             self.chance.randrange(0, 65)))
            elif kind < 0.95:
                lines.append("D,%d" % pid)
            elif kind < 0.98:
                lines.append("E,%.1f,%d" % (self.chance.uniform(0, 1000), self.chance.choice([0, 60, 600, 1200])))
            else:
                lines.append("U,0,%.2f,0,%.2f,%.2f,0" % (self.chance.uniform(-30, 30), self.chance.uniform(-30, 30),
                                                        self.chance.uniform(0, 6.28)))
        return lines

    def _malformed(self):
        return self.chance.choice([
            "P,1,2", "P,x,y,z", "Z,1,2,3", ",", "U,1,nan,inf,1,2,3", "N,", "I,-5,1,1", "H,,",
            "P,9," + "9" * 400, "T," + "\x01\x1b[2J" * 20, "E,1e999,5", "D,99999999999",
        ])

    def _talk(self, conn):
        drop_at = time.monotonic() + self.chance.uniform(40, 80)
        try:
            conn.sendall(b"E,0,600\nI,0,1,64\nI,1,2,32\n")
            while not self.stopping.is_set():
                if time.monotonic() >= drop_at:
                    self.drops += 1
                    self.refusing = self.chance.choice([0, 1, 2, 3])
                    break
                if self.chance.random() < 0.002:  # now and then a frozen line, past the silence notice
                    self.freezes += 1
                    self.frozen.set()
                    self.stopping.wait(self.chance.uniform(11.0, 20.0))
                    self.frozen.clear()
                roll = self.chance.random()
                if roll < 0.01:
                    payload = ("T," + "x" * (1 << 20) + "\n").encode()  # a mebibyte line
                elif roll < 0.03:
                    payload = ("\n".join(self._valid_lines(20000)) + "\n").encode()  # a flood
                elif roll < 0.05:
                    payload = b"P,3,1.00,\x0050.00,1.00,0.00,0.00\nT,a\x00b\n"
                else:
                    lines = self._valid_lines(self.chance.randrange(1, 40))
                    if self.chance.random() < 0.2:
                        lines.append(self._malformed())
                    payload = ("\n".join(lines) + "\n").encode()
                conn.sendall(payload)
                self.lines_sent += payload.count(b"\n")
                time.sleep(0.05)
        except OSError:
            pass
        finally:
            conn.close()


def bump_now_and_then(devserver, chance, stopping):
    """Manifest versions move every few seconds, so hot reloads keep happening."""
    choices = [("textures", "texture.png"), ("textures", "sky.png"), ("shaders", "block"), ("shaders", "sky"),
               ("hud", ""), ("music", ""), ("loading_screens", "")]
    while not stopping.wait(chance.uniform(2.0, 6.0)):
        kind, name = chance.choice(choices)
        try:
            devserver.admin("bump", kind=kind, **({"name": name} if name else {}))
        except Exception:  # noqa: BLE001 - a bump the server refuses is no fault of the client
            pass


def proc_status(pid):
    status = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    return int(status["VmRSS"].split()[0]), int(status["Threads"])


def slow_close_stacks(client, path):
    """When the client is still there a second after the close request,
    writes every thread's stack to `path` and prints where the main thread is."""
    try:
        client.proc.wait(timeout=1.0)
        return
    except subprocess.TimeoutExpired:
        pass
    try:
        dump = subprocess.run(["gdb", "-p", str(client.proc.pid), "-batch", "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        print(f"soak: still running a second after the close request; no stacks ({e})", flush=True)
        return
    with open(path, "w") as f:
        f.write(dump.stdout + dump.stderr)
    print(f"soak: still running a second after the close request; stacks in {path}", flush=True)
    print(dump.stdout[-4000:], flush=True)


def leak_records(err):
    """(leaks of the client's own code, other leaks) in the leak report at
    exit. SDL's D-Bus connection leaves a buffer and two blocks it holds; the
    fast unwinder cannot follow the system library's stacks, so the blocks'
    stacks are junk and no suppression can name them. A leak is the client's
    when a frame of its stack is in the client's sources or binary."""
    report = err.split("ERROR: LeakSanitizer", 1)
    if len(report) < 2:
        return 0, 0
    records = re.split(r"\n(?=(?:Direct|Indirect) leak of )", report[1])[1:]
    own = (os.path.join(harness.REPO, "src") + "/", BINARY + "+")
    leaks = sum(1 for r in records if any(marker in r for marker in own))
    return leaks, len(records) - leaks


def files_below(folder):
    """Every file below `folder`, not following links."""
    found = set()
    for root, _, names in os.walk(folder):
        found.update(os.path.join(root, n) for n in names)
    return found


def judged_frame_rates(out):
    """Frame rates outside a reconnect, and not in a session's first two
    lines: the count reads a whole second after the session's first frame,
    or after the game server's first clock line, whichever is later."""
    rates, waiting, fresh = [], False, 2
    for line in out.splitlines():
        if line.startswith("[main] conexion perdida"):
            waiting = True
        elif line.startswith("[main] reconectado") or line.startswith("[main] OUTER LOOP start"):
            waiting, fresh = False, 2
        elif line.startswith("[main] frame ") and not waiting:
            rate = int(re.search(r"fps=(\d+)", line).group(1))
            if not fresh:
                rates.append(rate)
            fresh = max(fresh - 1, 0)
    return rates


def print_progress(client, elapsed, samples):
    """One line of how the run goes: for a long run's watcher."""
    out = client.stdout()
    rates = judged_frame_rates(out)
    rss = f"{samples[-1][1] / 1024:.0f} MiB" if samples else "-"
    print(f"soak: {elapsed:4.0f} s, resident {rss}, lowest fps {min(rates) if rates else '-'}, "
          f"reconnects {out.count('[main] reconectado')}", flush=True)


class Soak(harness.ClientScenario):

    def test_soak(self):
        print(f"soak: seed {SEED}, {SECONDS:.0f} s, binary {BINARY}", flush=True)
        chance = Chance(SEED)
        devserver = self.start_devserver()
        content = ChaosContent(devserver.content_url, chance)
        game = ChaosGame(chance)
        stopping = threading.Event()
        threading.Thread(target=bump_now_and_then, args=(devserver, chance, stopping), daemon=True).start()
        # A working folder of its own, where nothing may appear; in the home
        # only the class chosen is kept beside the session, and the screenshots.
        workdir = os.path.join(self.workdir, "play")
        os.makedirs(workdir)
        for folder in ("shaders", "textures"):
            os.symlink(os.path.join(self.workdir, folder), os.path.join(workdir, folder))
        token = devserver.create_account("soak")
        home = os.path.join(self.workdir, "client-home")
        harness.write_session(home, token, "soak")
        home_before = files_below(home)
        client = self.start_client(env={"QUILLMERE_RECONNECT": "1", "QUILLMERE_MUSIC": "1"},
                                   game_port=game.port, content_url=content.url, binary=BINARY, cwd=workdir)
        started = time.monotonic()
        samples = []  # (seconds, rss kB, descriptors, threads)
        next_progress = PROGRESS_EVERY
        try:
            client.wait_for(r"^\[char_select\] starting$", timeout=120)
            client.tap("Return")
            while time.monotonic() - started < SECONDS and client.proc.poll() is None:
                try:
                    rss, threads = proc_status(client.proc.pid)
                    samples.append((time.monotonic() - started, rss,
                                    len(os.listdir(f"/proc/{client.proc.pid}/fd")), threads))
                except OSError:
                    pass  # it ended between the check and the reading
                if chance.random() < 0.05:
                    client.tap(chance.choice(["w", "a", "F2", "F5", "Tab", "space"]), hold=chance.uniform(0, 0.5))
                if time.monotonic() - started >= next_progress:
                    print_progress(client, time.monotonic() - started, samples)
                    next_progress += PROGRESS_EVERY
                time.sleep(1.0)
            alive = client.proc.poll() is None
            close_start = time.monotonic()
            if alive:
                client.request_close()
                slow_close_stacks(client, os.path.join(self.workdir, "close-stacks.txt"))
            status = client.wait_exit(timeout=30)
            close_seconds = time.monotonic() - close_start
        finally:
            stopping.set()
            content.stopping.set()
            game.stop()
        self.report(client, samples, alive, status, close_seconds, home, home_before, workdir, content, game)

    def report(self, client, samples, alive, status, close_seconds, home, home_before, workdir, content, game):
        out, err = client.stdout(), client.stderr()
        rates = judged_frame_rates(out)
        # A shader pair that slows the frames is put back by its probation only
        # after it has drawn them: for each one put back, the two slowest
        # seconds are reported on their own row (the log of the put-back goes
        # to standard error, apart from the frame lines).
        put_back = len(re.findall(r"^\[shaders\] .*demasiado lento", err, re.MULTILINE))
        rates.sort()
        slowed, rates = rates[:2 * put_back], rates[2 * put_back:]
        reconnects = out.count("[main] reconectado")
        # Memory is judged against the first minute's end; a shorter run is
        # still filling its caches then, and only reports it.
        judge_memory = SECONDS >= 120
        base_at = min(60.0, SECONDS / 2)
        base = [s for s in samples if s[0] >= base_at]
        first, last = (base[0], samples[-1]) if base else (None, None)
        growth = (last[1] - first[1]) / first[1] if base else None
        most_fds = max(s[2] for s in base) if base else None
        most_threads = max(s[3] for s in base) if base else None
        leaks, others = leak_records(err)
        reports = len(re.findall(r"ERROR: AddressSanitizer|runtime error:|Assertion .* failed|Segmentation fault",
                                 err)) + leaks
        # The leak check at exit ends the process with status 1 even when
        # every leak it found is a system library's.
        status_ok = status == 0 or (status == 1 and others and not leaks)
        allowed = {os.path.join(home, ".config", "quillmere", "classes.txt")}  # the class chosen, kept
        shots = files_below(os.path.join(home, "Pictures", "Quillmere"))
        written = sorted((files_below(workdir) - allowed) |
                         (files_below(home) - home_before - allowed - shots))
        rows = [
            ("crashes, sanitizer or assertion reports", f"{reports + (0 if alive else 1)}", "0",
             reports == 0 and alive),
            ("resident memory: after the first minute", f"{first[1] / 1024:.0f} MiB" if first else "-", "", None),
            ("resident memory: at the end", f"{last[1] / 1024:.0f} MiB" if last else "-", "", None),
            ("resident memory growth", f"{growth * 100:+.1f} %" if growth is not None else "-",
             "<= +10 %" if judge_memory else "(short run)",
             (growth is not None and growth <= 0.10) if judge_memory else None),
            ("open descriptors: first minute, most after", f"{first[2]}, {most_fds}" if first else "-",
             "<= +8", first is not None and most_fds <= first[2] + 8),
            ("threads: first minute, most after", f"{first[3]}, {most_threads}" if first else "-", "<= +3",
             first is not None and most_threads <= first[3] + 3),
            ("lowest fps outside a reconnect", f"{min(rates) if rates else '-'}", ">= 30",
             bool(rates) and min(rates) >= 30),
            ("slow shader pairs put back, the fps they cost", f"{put_back}: {', '.join(map(str, slowed)) or '-'}",
             "", None),
            ("files written outside the caches", f"{len(written)}", "0", not written),
            ("close request to exit", f"{close_seconds:.2f} s, status {status}" +
             (" (system leaks)" if status == 1 and status_ok else ""), "<= 1 s, 0",
             close_seconds <= 1.0 and status_ok),
            ("reconnects", f"{reconnects} of {game.drops} drops", "", None),
            ("frozen lines, silences shown", f"{game.freezes}, {out.count('[client] sin respuesta del servidor')}",
             "", None),
            ("connections accepted and dropped at once", f"{game.refusals}", "", None),
            ("game lines sent", f"{game.lines_sent:,}", "", None),
            ("content answers", ", ".join(f"{k} {v}" for k, v in content.counts.items() if v), "", None),
        ]
        width = max(len(r[0]) for r in rows)
        print(f"\nsoak: seed {SEED}, {SECONDS:.0f} s{', ' + BUILD if BUILD else ''}")
        for name, measured, limit, ok in rows:
            verdict = "" if ok is None else ("ok" if ok else "MISSED")
            print(f"{name.ljust(width)}  {measured:>24}  {limit:<12} {verdict}")
        if written:
            print("written:", *written[:10], sep="\n  ")
        missed = [name for name, _, _, ok in rows if ok is False]
        self.assertFalse(missed, f"missed: {missed} (seed {SEED})\n{err[-3000:]}")


if __name__ == "__main__":
    harness.main()
