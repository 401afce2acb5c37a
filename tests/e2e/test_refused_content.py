"""Content the client must refuse or wait for without paying for it: loading
screens whose download stalls while the game runs, then arrive as three
progressive JPEGs of 8192 x 8192 pixels and one cut short, a texture update
that would decode to 30000 x 30000 pixels, a character model that is a chain
of 20,000 nested nodes, and a shader pair that does not link, offered from the
first start on and never kept for a later one."""
import glob
import http.server
import os
import re
import struct
import threading
import time
import urllib.error
import urllib.request
import zlib

import harness

BROKEN_FRAGMENT = b"#version 330 core\nout vec4 frag_color;\nvoid main() { frag_color = vec4(1.0) }\n"
SHADER_CACHE = "/tmp/quillmere_shaders"
# A held screen is answered with a 404 before the client's own 15 s time-out,
# so that only the request the client waits for is ever held.
HOLD_SECONDS = 12
SLOW_SCREENS = [f"slow_{n}.jpg" for n in range(1, 9)]


def zero_png(width, height):
    """A valid RGBA PNG of transparent black pixels. Every row is the same
    piece of compressed stream, so 30000 x 30000 pixels take about 3.5 MB."""
    row = bytes(width * 4 + 1)
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = deflater.compress(row) + deflater.flush(zlib.Z_FULL_FLUSH)
    repeated = deflater.compress(row) + deflater.flush(zlib.Z_FULL_FLUSH)
    size = len(row) * height
    stream = (b"\x78\x01" + first + repeated * (height - 1) + b"\x03\x00"
              + struct.pack(">I", (size % 65521) << 16 | 1))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", stream) + chunk(b"IEND", b""))


class StallingFront:
    """The content server as the client sees it: the devserver behind, except
    for the loading screens, one of which arrives at once while the others are
    held (while `stalling` is on, each for HOLD_SECONDS) before a 404. Once
    `deliver` is called, the next four screens arrive: three 8192 x 8192
    progressive JPEGs and one JPEG cut short; later ones are held again."""

    def __init__(self, devserver):
        self.devserver = devserver
        with open(sorted(glob.glob(os.path.join(devserver.content_dir, "loading_screens", "*.jpg")))[0], "rb") as f:
            self.first_screen = f.read()
        big = harness.progressive_jpeg(8192, 8192)
        self.deliveries = [big, big, big, self.first_screen[:len(self.first_screen) // 2]]
        self.stalling = True
        self.delivering = threading.Event()
        self.released = threading.Event()
        self._lock = threading.Lock()
        self._held = 0
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                front.answer(self, "GET")

            def do_POST(self):
                front.answer(self, "POST")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def next_delivery(self):
        with self._lock:
            return self.deliveries.pop(0) if self.delivering.is_set() and self.deliveries else None

    def answer(self, handler, method):
        path = handler.path
        if path == "/api/loading_screens/manifest":
            names = ["first.jpg"] + SLOW_SCREENS
            screens = ",".join(f'{{"filename": "{n}", "phase": {1 if n == "first.jpg" else 2}}}' for n in names)
            return self.send(handler, 200, f'{{"screens": [{screens}]}}'.encode())
        if path == "/api/loading_screens/first.jpg":
            return self.send(handler, 200, self.first_screen)
        if path.startswith("/api/loading_screens/"):
            body = self.next_delivery()
            if body is None and self.stalling:
                with self._lock:
                    self._held += 1
                deadline = time.monotonic() + HOLD_SECONDS
                while body is None and not self.released.is_set() and time.monotonic() < deadline:
                    time.sleep(0.05)
                    body = self.next_delivery()
                with self._lock:
                    self._held -= 1
            return self.send(handler, 200, body) if body else self.send(handler, 404, b"")
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else None
        request = urllib.request.Request(self.devserver.content_url + path, data=body, method=method)
        if body is not None:
            request.add_header("Content-Type", handler.headers.get("Content-Type", "application/octet-stream"))
        try:
            with urllib.request.urlopen(request, timeout=20) as reply:
                return self.send(handler, reply.status, reply.read())
        except urllib.error.HTTPError as error:
            return self.send(handler, error.code, error.read())

    @staticmethod
    def send(handler, status, body):
        try:
            handler.send_response(status)
            handler.send_header("Content-Length", str(len(body)))
            handler.send_header("Connection", "close")
            handler.end_headers()
            handler.wfile.write(body)
        except OSError:
            pass  # the client gave up waiting

    def held(self):
        with self._lock:
            return self._held

    def wait_until_held(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while self.held() == 0:
            if time.monotonic() > deadline:
                raise AssertionError("no loading-screen download was held")
            time.sleep(0.05)

    def deliver(self):
        self.delivering.set()

    def release(self):
        self.stalling = False
        self.released.set()

    def stop(self):
        self.release()
        self.server.shutdown()
        self.server.server_close()


def rates_after(out, start):
    return [int(r) for r in re.findall(r"^\[main\] frame \d+, fps=(\d+)", out[start:], re.MULTILINE)]


def cached_block_sources():
    return sorted(n for n in os.listdir(SHADER_CACHE) if n.startswith("block_"))


def nested_nodes_model(count):
    """A glTF whose nodes each hold the next: a chain `count` deep."""
    nodes = ",".join('{"children": [%d]}' % (i + 1) for i in range(count - 1)) + ",{}"
    return ('{"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [%s]}' % nodes).encode()


class RefusedContent(harness.ClientScenario):

    def start_behind(self, server, front, username):
        client = self.start_game(server, username, env={"QUILLMERE_CONTENT_URL": front.url, **harness.FAST_POLLS}, name=username)
        return client

    def test_stalls_huge_images_and_broken_shaders_cost_no_frames_memory_or_later_starts(self):  # alone: frame rates while refused content arrives
        server = self.start_devserver()
        server.admin("replace", BROKEN_FRAGMENT, kind="shaders", file="block_fragment.glsl")
        with open(os.path.join(server.content_dir, "world", "models", "kachujin_full.glb"), "wb") as f:
            f.write(nested_nodes_model(20000))
        front = StallingFront(server)
        self.servers.append(front)

        # First start: the game runs while loading-screen downloads are held.
        client = self.start_behind(server, front, "ines")
        front.wait_until_held()
        # The session's first two lines count from before its first full second.
        first = max(len(client.wait_for(r"^\[main\] frame ")), 2)
        client.wait_for(r"^\[main\] frame ", count=first + 3, timeout=10)
        self.assertGreater(front.held(), 0)
        log = client.stdout()
        rates = rates_after(log, [m.start() for m in re.finditer(r"^\[main\] frame ", log, re.MULTILINE)][first])
        self.assertGreaterEqual(min(rates), 30, rates)
        rss, peak = harness.memory_kb(client.proc.pid)
        self.assertLess(rss, 400 * 1024)
        # The character model of 20,000 nested nodes was refused at load; the
        # frame rates above were taken without it.
        self.assertIn("[model_loader] kachujin_full.glb rechazado, nodos: 20000 > 4096\n", client.stderr())

        # The shader poller's first pass brought the pair; the game's first
        # frames built it, and it failed: nothing of it is cached.
        client.wait_for(r"^\[shaders\] fallo link, se mantiene el shader anterior$", stream="stderr", timeout=10)
        self.assertEqual(cached_block_sources(), [])
        self.assertIn("line_vertex.glsl", os.listdir(SHADER_CACHE))  # a pair that built is

        # A texture update that decodes to 3.6 GB is refused from its header.
        server.admin("replace", zero_png(30000, 30000), kind="textures", file="texture.png")
        client.wait_for(r"^\[textures\] /tmp/quillmere_textures/texture\.png demasiado grande \(30000x30000\), "
                        r"se mantiene la imagen anterior$", stream="stderr", timeout=20)
        refused = len(client.stdout())
        seen = len(client.wait_for(r"^\[main\] frame "))
        client.wait_for(r"^\[main\] frame ", count=seen + 2, timeout=5)
        self.assertGreaterEqual(min(rates_after(client.stdout(), refused)), 30)
        rss, peak = harness.memory_kb(client.proc.pid)
        self.assertLess(peak, 400 * 1024, (rss, peak))
        self.assertNotIn("recargada en OpenGL", client.stdout())

        # The held screens arrive during play: three progressive JPEGs of
        # 8192 x 8192 are refused from their headers, one cut short after
        # its header is refused too; the frames keep their pace and the
        # memory stays where it was.
        delivered = len(client.stdout())
        front.deliver()
        client.wait_for(r"^FAIL imagen incompleta$", stream="stderr", timeout=20)
        errors = client.stderr()
        self.assertEqual(errors.count("FAIL imagen demasiado grande (8192x8192)\n"), 3, errors)
        self.assertNotIn("tex_id", client.stdout()[delivered:])
        seen = len(client.wait_for(r"^\[main\] frame "))
        client.wait_for(r"^\[main\] frame ", count=seen + 2, timeout=5)
        self.assertGreaterEqual(min(rates_after(client.stdout(), delivered)), 30)
        rss, peak = harness.memory_kb(client.proc.pid)
        self.assertLess(peak, 400 * 1024, (rss, peak))

        # A close request does not wait for the held loading-screen download.
        front.wait_until_held()
        closing = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertLess(time.monotonic() - closing, 1.0)
        front.release()

        # Two more starts against the same server and cache: the broken pair is
        # fetched, refused and left out each time, and start-up never reads it.
        for username in ("ines2", "ines3"):
            again = self.start_behind(server, front, username)
            again.wait_for(r"^\[shaders\] fallo link, se mantiene el shader anterior$", stream="stderr", timeout=10)
            self.assertEqual(cached_block_sources(), [])
            again.request_close()
            self.assertEqual(again.wait_exit(), 0)
            errors = again.stderr()
            self.assertIn("[shader] line_vertex.glsl from server cache", errors)
            self.assertNotIn("[shader] block_", errors)


if __name__ == "__main__":
    harness.main()
