"""A content server that misbehaves while the game runs: a HUD manifest that
never ends costs the client neither its memory nor its frames, and a close
request ends the client at once while a texture, a shader, the HUD manifest
and a music track all stall."""
import re
import select
import threading
import time
import urllib.parse

import harness

MEMORY_LIMIT_KB = 400 * 1024
# A client that takes every byte shows it well before this; the scenario must
# not take the machine's memory with it.
ENDLESS_SAFETY_BYTES = 512 * 1024 * 1024
CHUNK = b"x" * (256 * 1024)


class MisbehavingContent(harness.ContentProxy):
    """A content server in front of the real one. Texture, shader and track
    files stall: the answer's head and a few bytes, then nothing until the
    client leaves. The HUD manifest stalls too, or, while `endless_hud` is
    set, is a body without a length that never ends. Everything else passes
    through to the real server."""

    def __init__(self, upstream_url):
        super().__init__(upstream_url)
        self.endless_hud = True
        self._lock = threading.Lock()
        self._stalled = {}        # kind -> connections held now
        self.endless = []         # (start, end or None, bytes sent) per endless answer

    def stalled_kinds(self):
        with self._lock:
            return {kind for kind, held in self._stalled.items() if held > 0}

    def endless_answers(self):
        with self._lock:
            return [tuple(entry) for entry in self.endless]

    @staticmethod
    def _kind(path):
        if path == "/hud/manifest.json":
            return "hud"
        for kind in ("textures", "shaders", "music"):
            if path.startswith(f"/{kind}/") and not path.endswith("/manifest.json"):
                return kind
        return None

    def _answer(self, request):
        path = urllib.parse.urlsplit(request.path).path
        kind = self._kind(path)
        request.close_connection = True
        try:
            if kind == "hud" and self.endless_hud:
                self._endless(request)
            elif kind is not None:
                self._stall(request, kind)
            else:
                self._pass_on(request, self.read_body(request))
        except OSError:
            pass  # the client went away

    def _stall(self, request, kind):
        request.send_response(200)
        request.send_header("Content-Length", "100000")
        request.send_header("Connection", "close")
        request.end_headers()
        request.wfile.write(b"x" * 10)
        request.wfile.flush()
        with self._lock:
            self._stalled[kind] = self._stalled.get(kind, 0) + 1
        try:
            # Held until the client closes its end (readable with nothing to read).
            while True:
                readable, _, _ = select.select([request.connection], [], [], 0.2)
                if readable and not request.connection.recv(1):
                    return
        finally:
            with self._lock:
                self._stalled[kind] -= 1

    def _endless(self, request):
        request.send_response(200)
        request.send_header("Connection", "close")
        request.end_headers()
        entry = [time.monotonic(), None, 0]
        with self._lock:
            self.endless.append(entry)
        try:
            while entry[2] < ENDLESS_SAFETY_BYTES:
                request.wfile.write(CHUNK)
                with self._lock:
                    entry[2] += len(CHUNK)
        finally:
            with self._lock:
                entry[1] = time.monotonic()


class MisbehavingContentScenario(harness.ClientScenario):

    def test_an_endless_manifest_and_stalled_downloads_hold_neither_memory_frames_nor_the_close(self):  # alone: frame rates while content misbehaves
        server = self.start_devserver()
        content = MisbehavingContent(server.content_url)
        self.servers.append(content)
        client = self.start_game(server, "mallory", env={"QUILLMERE_MUSIC": "1", "QUILLMERE_CONTENT_URL": content.url,
                                                        **harness.FAST_POLLS})
        # Past the frame counter's first second, whose lines show no rate yet.
        client.wait_for(r"^\[main\] frame ", count=3, timeout=10)
        playing = time.monotonic()

        # The HUD poller asks every 2 s here (10 s in play); an answer that
        # started while the game runs is cut off by the client long before it
        # could fill memory.
        deadline = time.monotonic() + 25
        peak_kb = 0
        while True:
            peak_kb = max(peak_kb, harness.memory_kb(client.proc.pid)[0])
            answers = [a for a in content.endless_answers() if a[0] >= playing]
            if answers and answers[0][1] is not None:
                break
            self.assertLess(time.monotonic(), deadline, "no HUD manifest was asked for while the game ran")
            time.sleep(0.05)
        start, end, sent = answers[0]
        lines_then = len(client.wait_for(r"^\[main\] frame "))
        self.assertLess(end - start, 2.0, f"the client took {sent} bytes over {end - start:.1f}s")
        for _ in range(10):
            peak_kb = max(peak_kb, harness.memory_kb(client.proc.pid)[0])
            time.sleep(0.1)
        self.assertLess(peak_kb, MEMORY_LIMIT_KB)
        # The lines of the second the answer came in and of the two after it.
        client.wait_for(r"^\[main\] frame ", count=lines_then + 2, timeout=10)
        rates = [int(r) for r in re.findall(r"^\[main\] frame \d+, fps=(\d+)", client.stdout(), re.MULTILINE)]
        self.assertGreaterEqual(min(rates[lines_then - 1:]), 30, rates)

        # Now the next HUD manifest stalls like the files: close once all four wait.
        content.endless_hud = False
        deadline = time.monotonic() + 25
        while content.stalled_kinds() != {"hud", "textures", "shaders", "music"}:
            self.assertLess(time.monotonic(), deadline, f"stalled only: {content.stalled_kinds()}")
            time.sleep(0.05)
        started = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(timeout=5), 0)
        self.assertLess(time.monotonic() - started, 1.0)


if __name__ == "__main__":
    harness.main()
