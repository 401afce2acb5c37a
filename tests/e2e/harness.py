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
import subprocess
import sys
import tempfile
import threading
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("QUILLMERE_BINARY", os.path.join(REPO, "build", "quillmere"))
XHELPER = os.environ.get("QUILLMERE_XHELPER", os.path.join(REPO, "build", "tests", "xhelper"))
CACHE_DIRS = ["/tmp/quillmere_textures", "/tmp/quillmere_shaders",
              "/tmp/quillmere_models", "/tmp/quillmere_music"]
WINDOW_TITLE = "Quillmere Online"
_NS_MARK = "QUILLMERE_E2E_NAMESPACE"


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


class LineServer:
    """A game server stand-in on loopback that records every line it receives
    and sends what a test tells it to."""

    def __init__(self, greeting=""):
        self.greeting = greeting
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.lines = []
        self.connections = []
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self._lock:
                self.connections.append(conn)
            if self.greeting:
                conn.sendall(self.greeting.encode())
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        pending = b""
        while True:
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
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()

    def stop(self):
        # A blocked accept() keeps a closed socket listening; shutdown wakes it.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.close_connections()


class Client:
    """The real client, started in a working folder with its local data files."""

    def __init__(self, display, workdir, env=None):
        self.workdir = workdir
        self.display = display
        self.stdout_path = os.path.join(workdir, "stdout.log")
        self.stderr_path = os.path.join(workdir, "stderr.log")
        home = os.path.join(workdir, "home")
        os.makedirs(home, exist_ok=True)
        full_env = dict(os.environ, DISPLAY=display, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))
        full_env.pop("WAYLAND_DISPLAY", None)
        full_env.update(env or {})
        self.env = full_env
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([BINARY], cwd=workdir, env=full_env,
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
            out = subprocess.run(["xdotool", "search", "--sync", "--name", WINDOW_TITLE],
                                 env=self.env, capture_output=True, text=True, timeout=20)
            self._window = out.stdout.split()[0]
        return self._window

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20)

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
        shutil.rmtree(self.workdir, ignore_errors=True)

    def start_line_server(self, greeting=""):
        server = LineServer(greeting)
        self.servers.append(server)
        return server

    def start_client(self, env=None, game_server=None):
        """Starts the client against `game_server` (a started LineServer by default)."""
        if game_server is None:
            game_server = self.start_line_server()
        full_env = {"QUILLMERE_GAME_PORT": str(game_server.port)}
        full_env.update(env or {})
        client = Client(self.xserver.display, self.workdir, full_env)
        self.clients.append(client)
        return client


def main():
    enter_private_namespace()
    unittest.main(module="__main__", verbosity=2)
