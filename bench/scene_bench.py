"""The real client under load, measured under its own X server against the
local servers and scripted game servers. Writes its figures as JSON to the
file named by QUILLMERE_BENCH_RESULTS; bench/run_bench.py prints them and
holds them to their budgets.

- heavy scene: 127 other players moving (ten samples a second each) with
  their names, 32 HUD bars, the backpack open with 27 items, third person,
  chat lines arriving, 1024 x 768, music playing; beside it, in the same X
  server, a plain raylib program drawing the same terrain, 128 characters, 32
  rectangles and 36 cubes (bench/plain_scene.cpp). Frame rates and peak
  resident memory of each; CPU time per frame of each, measured in turns so
  that a change in the machine's speed falls on both alike; the time from a
  close request to exit.
- flood: a game server sends P lines as fast as the socket takes them for
  ten seconds; lines delivered per second, the lowest frame rate meanwhile,
  and how long a U line sent afterwards takes to be applied.
- waits: the longest frame while the saved session's check, a model download
  and the game server's connect each hang for five seconds; while a 2048 x
  2048 texture (beside a plain raylib program's frame that loads such a
  picture) and a shader pair are swapped in during the game, and while
  three 8192 x 8192 progressive JPEGs arrive as loading screens and a shader
  source of a megabyte arrives; and, for a shader pair that loops in every
  pixel, its longest frame and how soon its probation puts the frames back.
- screenshots: the longest frame while F2 saves pictures of the 1024 x 768
  window, five presses a second and a half apart and then three within a
  second.
- start-up (the intro off): launch to the login form drawn, without a
  session; launch to the first game frame with a saved session, warm caches
  and Enter pressed the instant the class screen shows (the class chosen
  before is preselected), beside plain raylib's launch to its first frame
  with the same models; the share of a core the login form takes, and the
  game's without the focus.
"""
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

SECONDS = 10
HANG_SECONDS = 5
FRAME_TIMES = {"QUILLMERE_FRAME_TIMES": "1"}
# CPU per frame is measured in turns: each program runs alone this long, the
# other stopped, this many times.
TURN_SECONDS = 2.0
TURNS = 5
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


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def frame_log(client):
    return frames_logged(client.stdout())


def frames_logged(text):
    """(frame count, fps) of each once-a-second line of the client or the plain program."""
    return [(int(n), int(f)) for n, f in re.findall(r"^\[(?:main|plain)\] frame (\d+), fps=(\d+)", text, re.M)]


class Measured:
    """A running program whose frames are read from its log and whose CPU time
    from /proc; `pause` and `resume` stop and continue it (and what feeds it)."""

    def __init__(self, pid, read_log, on_pause=None, on_resume=None):
        self.pid = pid
        self.read_log = read_log
        self.on_pause = on_pause or (lambda: None)
        self.on_resume = on_resume or (lambda: None)

    def pause(self):
        os.kill(self.pid, signal.SIGSTOP)
        self.on_pause()

    def resume(self):
        self.on_resume()
        os.kill(self.pid, signal.SIGCONT)

    def mark(self, timeout=10.0):
        """Waits for the next frame count the program logs; returns it with the
        process CPU seconds read at once."""
        seen = len(frames_logged(self.read_log()))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            log = frames_logged(self.read_log())
            if len(log) > seen:
                return log[-1][0], process_cpu_seconds(self.pid)
            time.sleep(0.005)
        raise AssertionError(f"no frame logged by process {self.pid} within {timeout} s")

    def lowest_fps(self, seconds):
        """Lowest frame rate logged over the next `seconds` while it runs alone."""
        seen = len(frames_logged(self.read_log()))
        time.sleep(seconds)
        return min(f for _, f in frames_logged(self.read_log())[seen + 1:])


def cpu_ms_per_frame_in_turns(programs):
    """CPU milliseconds per frame of each of the paused `programs`: each runs
    alone for TURN_SECONDS (after a second to settle) while the others stay
    stopped, TURNS times over, so that the machine's speed, which drifts on a
    shared host, weighs on all of them alike. Frames and CPU are both taken at
    logged frame counts."""
    totals = [[0.0, 0] for _ in programs]
    for _ in range(TURNS):
        for total, program in zip(totals, programs):
            program.resume()
            # The first second after a stop is left out: a program catches up
            # there on what its clocks missed (the client's sound device, a
            # poll that fell due).
            program.mark()
            frames_before, cpu_before = program.mark()
            time.sleep(TURN_SECONDS)
            frames_after, cpu_after = program.mark()
            program.pause()
            total[0] += cpu_after - cpu_before
            total[1] += frames_after - frames_before
    return [cpu * 1000 / max(frames, 1) for cpu, frames in totals]


def longest_frame_ms(client, since):
    """Longest frame the client logged after `since` characters of its log,
    the first line left out: it may cover frames before."""
    found = [float(ms) for ms in re.findall(r"^\[frames\] mas larga: ([\d.]+) ms", client.stdout()[since:], re.M)]
    if len(found) < 2:
        raise AssertionError("no frame times logged")
    return max(found[1:])


def seen_at(read, text, timeout=60.0):
    """The clock time at which `text` first appears in what `read` returns,
    looked for every few milliseconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in read():
            return time.monotonic()
        time.sleep(0.003)
    raise AssertionError(f"{text!r} never appeared")


def core_share(pid, seconds):
    """The share of one core the process takes over `seconds`."""
    before = process_cpu_seconds(pid)
    time.sleep(seconds)
    return (process_cpu_seconds(pid) - before) / seconds


def announce(case):
    """Names a case as it starts, for whoever watches the run."""
    print(f"bench: {case}", flush=True)


def longest_frame_while(client, hang, case):
    """Runs `hang` (which returns once the hang is over) and gives the longest
    frame the client logged meanwhile."""
    announce(f"longest frame while {case}")
    since = len(client.stdout())
    hang()
    time.sleep(1.1)  # the last second's line
    return longest_frame_ms(client, since)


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
        announce("heavy scene: CPU per frame, lowest fps, memory, beside the plain program")
        accounts = self.start_devserver(game=False, content_dir=self.heavy_content())
        values = "".join(f"H,bar{i},{(i + 1) / BARS:.2f}\n" for i in range(BARS))
        game = self.start_line_server(greeting="U,1,0,50,0,0,0\n" + full_inventory() + values)
        client = self.start_game(accounts, "bench", game_port=game.port, env={"QUILLMERE_MUSIC": "1"})
        client.wait_for(r"^\[audio\] >> reproduciendo: ", timeout=30)
        client.tap("e")   # the backpack
        client.tap("F5")  # third person
        stop = threading.Event()
        feeding = threading.Event()
        feeding.set()

        def feed():
            start = time.monotonic()
            ticks = 0
            while not stop.is_set():
                feeding.wait()
                chat = f"T,jugador{ticks % 127 + 2}: mensaje {ticks}\n" if ticks % 5 == 0 else ""
                game.send(crowd_lines(time.monotonic() - start, ticks == 0) + chat)
                ticks += 1
                time.sleep(0.1)

        threading.Thread(target=feed, daemon=True).start()
        time.sleep(3.0)
        measured_client = Measured(client.proc.pid, client.stdout, on_pause=feeding.clear, on_resume=feeding.set)
        profile = Profile("heavy_scene", client.proc.pid)
        client_lowest_fps = measured_client.lowest_fps(SECONDS)
        profile.stop()
        measured_client.pause()

        # The plain program in the same X server, while the client is stopped.
        plain_log = os.path.join(self.workdir, "plain.stdout.log")
        with open(plain_log, "wb") as out:
            plain = subprocess.Popen([PLAIN, os.path.join(accounts.content_dir, "world"), "3600"], env=client.env,
                                     stdout=out, stderr=subprocess.STDOUT)
        try:
            measured_plain = Measured(plain.pid, lambda: read_text(plain_log))
            for _ in range(3):  # loaded and past its first frames
                measured_plain.mark(timeout=60)
            client.focus()  # the plain program's window took it: the client's turns are played in focus
            plain_lowest_fps = measured_plain.lowest_fps(SECONDS)
            measured_plain.pause()
            client_ms, plain_ms = cpu_ms_per_frame_in_turns([measured_client, measured_plain])
            measured_plain.resume()
            plain.send_signal(signal.SIGTERM)
            plain.wait(timeout=30)
        finally:
            if plain.poll() is None:
                plain.kill()
        measured_client.resume()
        found = re.search(r"frames=\d+ seconds=[\d.]+ cpu=[\d.]+ peak_kib=(\d+)", read_text(plain_log))
        self.assertIsNotNone(found, "the plain program printed no summary")
        peak_kib = peak_resident_kib(client.proc.pid)
        stop.set()

        # Close while the music plays and every poller sleeps between passes.
        time.sleep(0.5)
        started = time.monotonic()
        client.request_close()
        status = client.wait_exit(timeout=10)
        close_seconds = time.monotonic() - started
        self.assertEqual(status, 0)
        record(scene_client_ms=client_ms, scene_plain_ms=plain_ms, scene_lowest_fps=client_lowest_fps,
               scene_plain_lowest_fps=plain_lowest_fps, scene_client_peak_mib=peak_kib / 1024,
               scene_plain_peak_mib=int(found.group(1)) / 1024, close_seconds=close_seconds)

    def quick_start(self, name):
        """A home whose options turn the intro off."""
        folder = os.path.join(self.workdir, f"{name}-home", ".config", "quillmere")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        with open(os.path.join(folder, "options.txt"), "w") as f:
            f.write("intro = 0\n")

    def test_start_up(self):
        announce("start-up: launch to the login form and to the first game frame, beside plain raylib")
        server = self.start_devserver()
        self.quick_start("form")
        launched = time.monotonic()
        form = self.start_client(content_url=server.content_url, game_port=server.game_port, name="form")
        # The form's screen is drawn in the frame that starts it.
        form_seconds = seen_at(form.stdout, "[login] run_login_screen called\n") - launched
        time.sleep(1.0)
        form_share = core_share(form.proc.pid, 5.0)
        form.request_close()
        form.wait_exit(timeout=10)

        # A first game warms the caches and keeps the class.
        warm = self.start_game(server, "rapida", name="player")
        warm.request_close()
        self.assertEqual(warm.wait_exit(timeout=10), 0)
        self.quick_start("player")
        launched = time.monotonic()
        player = self.start_client(content_url=server.content_url, game_port=server.game_port, name="player")
        class_shown = seen_at(player.stdout, "[char_select] starting\n")
        player.tap("Return")
        entered = time.monotonic()
        first_frame = seen_at(player.stdout, "[main] primer fotograma del juego\n")
        # The player's part, from the class screen to the key, is not the client's.
        game_seconds = first_frame - launched - (entered - class_shown)
        away = subprocess.Popen([harness.XHELPER, "focus-away"], env=player.env, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(away.stdout.readline().strip(), "focused")
            player.wait_for(r"^\[main\] ventana sin foco$", timeout=5)
            time.sleep(1.0)
            unfocused_share = core_share(player.proc.pid, 5.0)
        finally:
            away.kill()
            away.wait()
        player.request_close()
        self.assertEqual(player.wait_exit(timeout=10), 0)

        plain_log = os.path.join(self.workdir, "plain-start.stdout.log")
        launched = time.monotonic()
        with open(plain_log, "wb") as out:
            plain = subprocess.Popen([PLAIN, os.path.join(server.content_dir, "world"), "1"], env=player.env,
                                     stdout=out, stderr=subprocess.STDOUT)
        try:
            plain_seconds = seen_at(lambda: read_text(plain_log), "[plain] first frame") - launched
        finally:
            plain.kill()
            plain.wait()
        record(start_form_seconds=form_seconds, start_game_seconds=game_seconds, start_plain_seconds=plain_seconds,
               form_core_share=form_share, unfocused_core_share=unfocused_share)

    def test_flood(self):
        announce("flood of P lines")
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

    def test_waits(self):
        announce("frames while the client waits")
        devserver = self.start_devserver(game=False)
        content = self.start_holding_content(devserver)
        token = devserver.create_account("espera")
        harness.write_session(os.path.join(self.workdir, "client-home"), token, "espera")
        unanswering = harness.UnansweringPort()
        self.servers.append(unanswering)
        session, model = r"^/validate-token$", r"^/world/models/remy_full\.glb$"
        content.hold(session)
        content.hold(model, length=12 * 2**20)
        client = self.start_client(content_url=content.url, game_port=unanswering.port, env=FRAME_TIMES,
                                   skip_intro=True)

        def held(pattern):
            def hang():
                content.wait_holding(pattern)
                time.sleep(HANG_SECONDS)
                content.release(pattern)
            return hang

        check_ms = longest_frame_while(client, held(session), "the session check hangs")
        download_ms = longest_frame_while(client, held(model), "a model download hangs")
        client.wait_for(r"^\[char_select\] starting$", timeout=30)
        client.tap("Return")
        client.wait_for(r"^\[main\] client_connect ", timeout=60)
        connect_ms = longest_frame_while(client, lambda: time.sleep(HANG_SECONDS), "the connect hangs")
        client.request_close()
        self.assertEqual(client.wait_exit(timeout=10), 0)

        game = self.start_devserver()
        big = harness.progressive_jpeg(8192, 8192)
        for n in range(1, 4):
            with open(os.path.join(game.content_dir, "loading_screens", f"zz_big_{n}.jpg"), "wb") as f:
                f.write(big)
        front = self.start_holding_content(game)
        big_screens = r"^/api/loading_screens/zz_big_"
        front.hold(big_screens)  # until the game runs
        player = self.start_game(game, "recarga", env=dict(FRAME_TIMES, QUILLMERE_CONTENT_URL=front.url),
                                 name="player")
        player.wait_for(r"^\[shaders\] block: ", timeout=20)
        player.wait_for(r"^\[textures\] ", timeout=20)

        def big_images():
            front.wait_holding(big_screens)
            time.sleep(1.1)
            front.release(big_screens)
            player.wait_for(r"^FAIL imagen demasiado grande \(8192x8192\)$", stream="stderr", count=3, timeout=30)

        def texture_reload():
            time.sleep(1.1)
            game.admin("replace", harness.solid_png(2048, 2048, (200, 120, 40, 255)), kind="textures",
                       file="texture.png")
            player.wait_for(r"^\[textures\] .*texture\.png recargada en OpenGL \(2048x2048\)$", timeout=20)

        def shader_reload():
            time.sleep(1.1)
            game.admin("bump", kind="shaders", name="block")
            player.wait_for(r"^\[shaders\] recargado en caliente OK$", timeout=20)

        def huge_shader():
            time.sleep(1.1)
            game.admin("replace", harness.huge_fragment(), kind="shaders", file="block_fragment.glsl")
            player.wait_for(r"^\[shaders\] block_fragment\.glsl: \d+ bytes, mas de 64 KiB, rechazado$",
                            stream="stderr", timeout=25)

        put_back = []

        def looping_shader():
            time.sleep(1.1)
            game.admin("replace", harness.looping_fragment(), kind="shaders", file="block_fragment.glsl")
            player.wait_for(r"^\[shaders\] recargado en caliente OK$", count=2, timeout=25)
            swapped = time.monotonic()
            player.wait_for(r"^\[shaders\] block: demasiado lento, se mantiene el anterior$", stream="stderr",
                            timeout=20)
            put_back.append(time.monotonic() - swapped)

        images_ms = longest_frame_while(player, big_images, "8192 x 8192 images arrive")
        texture_ms = longest_frame_while(player, texture_reload, "a 2048 x 2048 texture reloads")
        # What the renderer itself takes for such a picture, asked by a plain raylib program.
        plain = subprocess.run([PLAIN, "--texture-load", "2048"], env=player.env, capture_output=True, text=True,
                               timeout=60).stdout
        plain_texture_ms = float(re.search(r"texture_load_ms=([\d.]+)", plain).group(1))
        player.focus()  # the plain program's window took it; a window without it builds no shader pair
        shader_ms = longest_frame_while(player, shader_reload, "a shader pair reloads")
        huge_ms = longest_frame_while(player, huge_shader, "a 1 MB shader arrives")
        looping_ms = longest_frame_while(player, looping_shader, "a looping shader pair is tried")
        player.request_close()
        self.assertEqual(player.wait_exit(timeout=10), 0)
        record(wait_session_check_ms=check_ms, wait_model_download_ms=download_ms, wait_connect_ms=connect_ms,
               wait_texture_reload_ms=texture_ms, plain_texture_load_ms=plain_texture_ms,
               wait_shader_reload_ms=shader_ms, wait_big_images_ms=images_ms,
               wait_huge_shader_ms=huge_ms, looping_shader_frame_ms=looping_ms, looping_shader_put_back_s=put_back[0])

    def test_screenshots(self):
        game = self.start_devserver()
        player = self.start_game(game, "fotos", env=FRAME_TIMES)
        player.wait_for(r"^\[frames\] ", count=3)
        player.focus()

        def presses():
            for gap in [1.5] * 5 + [0.3] * 3:
                player.xdotool("key", "F2")
                time.sleep(gap)
            player.wait_for(r"^\[F2\] Screenshot tomado ", count=8, timeout=30)

        screenshot_ms = longest_frame_while(player, presses, "F2 saves screenshots")
        player.request_close()
        self.assertEqual(player.wait_exit(timeout=10), 0)
        record(wait_screenshot_ms=screenshot_ms)


if __name__ == "__main__":
    harness.main()
