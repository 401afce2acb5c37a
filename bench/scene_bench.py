"""The real client under load, measured under its own X server against the
local servers and scripted game servers. Writes its figures as JSON to the
file named by QUILLMERE_BENCH_RESULTS; bench/run_bench.py prints them and
holds them to their budgets.

- heavy scene: 127 other players moving (ten samples a second each) with
  their names, 32 HUD bars, the backpack open with 27 items, third person,
  chat lines arriving, 1024 x 768, music playing; beside it, in the same X
  server, a plain raylib program drawing the same terrain, 128 characters, 32
  rectangles and 36 cubes (bench/plain_scene.cpp). CPU time per frame, frame
  rate, peak resident memory, and the time from a close request to exit.
- flood: a game server sends P lines as fast as the socket takes them for
  ten seconds; lines delivered per second, the lowest frame rate meanwhile,
  and how long a U line sent afterwards takes to be applied.
"""
import json
import math
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

SECONDS = 10
PLAIN = os.environ.get("QUILLMERE_PLAIN_SCENE", os.path.join(harness.REPO, "build", "plain_scene"))
RESULTS = os.environ.get("QUILLMERE_BENCH_RESULTS")
BARS = 32
REMOTE_PLAYERS = 127


class Profile:
    """With QUILLMERE_BENCH_PERF=DIR, records where the client spends its CPU
    during a measurement (perf record, call graphs) into DIR/<name>.data."""

    def __init__(self, name, pid):
        folder = os.environ.get("QUILLMERE_BENCH_PERF")
        self.proc = None
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.proc = subprocess.Popen(["perf", "record", "-F", "499", "-g", "-p", str(pid), "-o",
                                          os.path.join(folder, name + ".data")],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.proc:
            self.proc.send_signal(2)
            self.proc.wait(timeout=30)


def record(**figures):
    if not RESULTS:
        print(figures, file=sys.stderr)
        return
    found = {}
    if os.path.exists(RESULTS):
        with open(RESULTS) as f:
            found = json.load(f)
    found.update(figures)
    with open(RESULTS, "w") as f:
        json.dump(found, f)


def crowd_lines(t, with_names):
    lines = []
    for i in range(REMOTE_PLAYERS):
        pid = i + 2
        row, column = divmod(i, 16)
        x = (column - 7.5) * 3 + math.sin(t + i)
        z = 6 + row * 4 + math.cos(t + i)
        lines.append(f"P,{pid},{x:.2f},50.00,{z:.2f},{(t + i) % 6.28:.2f},0.00\n")
        if with_names:
            lines.append(f"N,{pid},jugador{pid}\n")
    return "".join(lines)


def hud_manifest(bars):
    elements = [{"id": f"bar{i}", "type": "bar", "label": f"Barra {i}", "x": 0.03 + i * 0.03, "y": 0.55,
                 "width": 20, "height": 120, "color": [0.2, 0.6, 0.9]} for i in range(bars)]
    return json.dumps({"hud_enabled": True, "elements": elements}, indent=2)


def full_inventory():
    return "".join(f"I,{slot},{1 + slot % 30},{1 + slot}\n" for slot in range(36))


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmHWM:\s+(\d+)", f.read(), re.M).group(1))


def frame_log(client):
    return [(int(n), int(f)) for n, f in re.findall(r"^\[main\] frame (\d+), fps=(\d+),", client.stdout(), re.M)]


def last_pose(server):
    poses = [line for line in server.received() if line.startswith("P,")]
    return tuple(float(v) for v in poses[-1].split(",")[1:]) if poses else None


class SceneBench(harness.ClientScenario):

    def heavy_content(self):
        harness.ensure_generated_content()
        content = os.path.join(self.workdir, "content")
        shutil.copytree(harness.CONTENT_SOURCE, content, ignore=shutil.ignore_patterns(".generate.lock"))
        with open(os.path.join(content, "hud", "manifest.json"), "w") as f:
            f.write(hud_manifest(BARS))
        return content

    def test_heavy_scene(self):
        accounts = self.start_devserver(game=False, content_dir=self.heavy_content())
        values = "".join(f"H,bar{i},{(i + 1) / BARS:.2f}\n" for i in range(BARS))
        game = self.start_line_server(greeting="U,1,0,50,0,0,0\n" + full_inventory() + values)
        client = self.start_game(accounts, "bench", game_port=game.port, env={"QUILLMERE_MUSIC": "1"})
        client.wait_for(r"^\[audio\] >> reproduciendo: ", timeout=30)
        client.tap("e")   # the backpack
        client.tap("F5")  # third person
        stop = threading.Event()

        def feed():
            start = time.monotonic()
            ticks = 0
            while not stop.is_set():
                chat = f"T,jugador{ticks % 127 + 2}: mensaje {ticks}\n" if ticks % 5 == 0 else ""
                game.send(crowd_lines(time.monotonic() - start, ticks == 0) + chat)
                ticks += 1
                time.sleep(0.1)

        threading.Thread(target=feed, daemon=True).start()
        time.sleep(3.0)
        first_frame, seen = frame_log(client)[-1][0], len(frame_log(client))
        profile = Profile("heavy_scene", client.proc.pid)
        cpu_before = process_cpu_seconds(client.proc.pid)
        time.sleep(SECONDS)
        cpu = process_cpu_seconds(client.proc.pid) - cpu_before
        profile.stop()
        log = frame_log(client)
        frames = log[-1][0] - first_frame
        lowest_fps = min(f for _, f in log[seen + 1:])
        peak_kib = peak_resident_kib(client.proc.pid)
        stop.set()

        # Close while the music plays and every poller sleeps between passes.
        time.sleep(0.5)
        started = time.monotonic()
        client.request_close()
        status = client.wait_exit(timeout=10)
        close_seconds = time.monotonic() - started
        self.assertEqual(status, 0)

        plain = subprocess.run([PLAIN, os.path.join(accounts.content_dir, "world"), str(SECONDS)], env=client.env,
                               capture_output=True, text=True, timeout=SECONDS + 30)
        found = re.search(r"frames=(\d+) seconds=[\d.]+ cpu=([\d.]+) peak_kib=(\d+)", plain.stdout)
        self.assertIsNotNone(found, plain.stdout + plain.stderr)
        plain_ms = float(found.group(2)) * 1000 / int(found.group(1))
        record(scene_client_ms=cpu * 1000 / max(frames, 1), scene_plain_ms=plain_ms, scene_lowest_fps=lowest_fps,
               scene_client_peak_mib=peak_kib / 1024, scene_plain_peak_mib=int(found.group(3)) / 1024,
               close_seconds=close_seconds)

    def test_flood(self):
        accounts = self.start_devserver(game=False)
        game = self.start_line_server(greeting="U,1,0,50,0,0,0\n")
        client = self.start_game(accounts, "flood", game_port=game.port)
        game.wait_for_line(r"^P,")
        block = "".join(f"P,{2 + i % REMOTE_PLAYERS},{i % 50}.25,50.00,{i % 40}.75,1.00,0.00\n"
                        for i in range(2000)).encode()
        lines_per_block = 2000
        [conn] = game.connections
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        seen = len(frame_log(client))
        sent = 0
        profile = Profile("flood", client.proc.pid)
        started = time.monotonic()
        while time.monotonic() - started < SECONDS:
            conn.sendall(block)
            sent += lines_per_block
        elapsed = time.monotonic() - started
        profile.stop()
        log = frame_log(client)
        lowest_fps = min(f for _, f in log[seen + 1:])

        # Nothing lost or wedged: a U line after the flood moves the player.
        sent_at = time.monotonic()
        game.send("U,1,5.5,60,7.5,0,0\n")
        while time.monotonic() - sent_at < 10:
            pose = last_pose(game)
            if pose and abs(pose[0] - 5.5) < 0.01 and abs(pose[2] - 7.5) < 0.01:
                break
            time.sleep(0.01)
        applied_seconds = time.monotonic() - sent_at
        client.request_close()
        self.assertEqual(client.wait_exit(timeout=10), 0)
        record(flood_lines_per_second=sent / elapsed, flood_lowest_fps=lowest_fps, flood_u_applied_seconds=applied_seconds)


if __name__ == "__main__":
    harness.main()
