"""Frame cost of the crowded game scene, side by side with a plain raylib
program drawing the same terrain and characters (bench/plain_crowd.cpp).

The client plays against a scripted game server that moves 127 other players
in front of it, ten samples a second each, with their names; both programs
run in the same X server at the same 60 fps cap. Prints the CPU milliseconds
per frame of each, their ratio and the lowest fps the client logged; exits
non-zero when the ratio exceeds BUDGET_RATIO or the client drops below
BUDGET_FPS.
"""
import math
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

SECONDS = 10
BUDGET_RATIO = 1.3
BUDGET_FPS = 58
PLAIN = os.environ.get("QUILLMERE_PLAIN_CROWD", os.path.join(harness.REPO, "build", "plain_crowd"))


def crowd_lines(t, with_names):
    lines = []
    for i in range(127):
        pid = i + 2
        row, column = divmod(i, 16)
        x = (column - 7.5) * 3 + math.sin(t + i)
        z = 6 + row * 4 + math.cos(t + i)
        lines.append(f"P,{pid},{x:.2f},50.00,{z:.2f},{(t + i) % 6.28:.2f},0.00\n")
        if with_names:
            lines.append(f"N,{pid},jugador{pid}\n")
    return "".join(lines)


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class CrowdBench(harness.ClientScenario):

    def test_crowd_frame_cost(self):
        server = self.start_line_server()
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "bench", game_port=server.port)
        server.wait_for_line(r"^V,1$")
        server.send("U,1,0,50,0,0,0\n")
        stop = threading.Event()

        def feed():
            start = time.monotonic()
            named = False
            while not stop.is_set():
                server.send(crowd_lines(time.monotonic() - start, not named))
                named = True
                time.sleep(0.1)

        threading.Thread(target=feed, daemon=True).start()
        time.sleep(2.0)
        frame_numbers = lambda: [int(n) for n in re.findall(r"^\[main\] frame (\d+), fps=", client.stdout(), re.M)]
        fps_logged = lambda: [int(n) for n in re.findall(r"^\[main\] frame \d+, fps=(\d+)", client.stdout(), re.M)]
        first_frame, seen_fps = frame_numbers()[-1], len(fps_logged())
        cpu_before = process_cpu_seconds(client.proc.pid)
        time.sleep(SECONDS)
        cpu = process_cpu_seconds(client.proc.pid) - cpu_before
        frames = frame_numbers()[-1] - first_frame
        lowest_fps = min(fps_logged()[seen_fps + 1:] or [0])
        stop.set()
        client.request_close()
        client.wait_exit()

        world = os.path.join(accounts.content_dir, "world")
        plain = subprocess.run([PLAIN, world, str(SECONDS)], env=client.env, capture_output=True, text=True,
                               timeout=SECONDS + 30)
        found = re.search(r"frames=(\d+) seconds=[\d.]+ cpu=([\d.]+)", plain.stdout)
        self.assertIsNotNone(found, plain.stdout + plain.stderr)
        plain_ms = float(found.group(2)) * 1000 / int(found.group(1))
        client_ms = cpu * 1000 / max(frames, 1)
        ratio = client_ms / plain_ms
        print(f"\ncrowd: client {client_ms:.2f} ms/frame ({frames} frames), plain raylib {plain_ms:.2f} ms/frame, "
              f"ratio {ratio:.2f} (budget {BUDGET_RATIO}), lowest fps {lowest_fps} (budget {BUDGET_FPS})",
              file=sys.stderr)
        self.assertLessEqual(ratio, BUDGET_RATIO)
        self.assertGreaterEqual(lowest_fps, BUDGET_FPS)


if __name__ == "__main__":
    harness.main()
