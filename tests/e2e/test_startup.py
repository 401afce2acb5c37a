"""The client starts, goes through the front end, draws timed frames and ends
cleanly or fatally as it should."""
import os
import re
import time

import harness


class Startup(harness.ClientScenario):

    def test_start_up_in_order_then_a_close_request_ends_with_status_zero(self):  # alone: the intro's timing, a cached pair's probation
        # A shader the hot reload once downloaded wins over the local file.
        cached = "#version 330 core\nuniform vec4 color;\nout vec4 frag_color;\n" \
                 "void main() { frag_color = color * 0.5; }\n"
        with open("/tmp/quillmere_shaders/ui_fragment.glsl", "w") as f:
            f.write(cached)
        server = self.start_devserver()
        started = time.monotonic()
        client = self.start_game(server, "ana", skip_intro=False)
        frames = client.wait_for(r"^\[main\] frame (\d+), fps=(\d+), chunks=0, players=1, w=1024, h=768$",
                                 count=3, timeout=20)
        numbers = [int(n) for n, _ in frames]
        self.assertEqual(numbers, sorted(numbers))
        self.assertGreater(int(frames[-1][1]), 0)

        # From the start position the generated terrain fills the lower half,
        # green also in the faint light of the night the game starts in.
        image = client.screenshot(os.path.join(self.workdir, "game.ppm"))
        ground = [harness.pixel(image, x, y) for x in range(100, 900, 50) for y in range(420, 560, 20)]
        green = [p for p in ground if p[1] > p[0] and p[1] > p[2] and p[1] > 15]
        self.assertGreater(len(green), len(ground) * 0.8, ground[:10])

        # The cached ui pair passes its probation over the first frames; then
        # the server's own ui pair, another text, goes on probation in its place.
        client.wait_for(r"^\[shaders\] recargado en caliente OK$", timeout=20)
        client.request_close()
        self.assertEqual(client.wait_exit(timeout=10), 0)

        out = client.stdout()
        # With the first loading screen there in time, the intro lasts 5 s and
        # a half-second fade, then a loading screen shows for three seconds.
        self.assertRegex(out, r"\[intro\] break: elapsed=5\.\ds, has_internet=1\n")
        self.assertRegex(out, r"\[intro\] terminada \(5\.[4-7]s, internet=SI\)\n")
        self.assertRegex(out, r"\[main\] mostrando pantalla de carga \(tex id=\d+\)\n")
        order = ["[main] WARNING: atlas dinamico fallo, usando texture.png local",
                 f"Modo online: 127.0.0.1:{server.game_port}", "[intro] run_intro() iniciado",
                 "[intro] terminada (", "[main] mostrando pantalla de carga", "[main] pantalla de carga terminada",
                 "[login] run_login_screen called", "[login] Token valid! User: ana",
                 "[login] Auto-login con token guardado", "[ain] Login OK, user: ana",
                 "[model_loader] init OK, cache_dir=/tmp/quillmere_models", "[char_select] starting",
                 "[model_loader] remy_full cargado", "[char_select] clase elegida: Guerrero (model=remy_full)",
                 "[char_select] /set-class POST: OK", "[char_select] exiting with result=0",
                 "[ain] Character selected: Guerrero", "[main] atlas rebind (id=",
                 "[model_loader] terrain cargado", "[T14] mesh render ACTIVADO (terrain.glb cargado en slot 1)",
                 "[main] OUTER LOOP start", "[main] client_enable...",
                 f"[main] client_connect 127.0.0.1:{server.game_port}...", "[main] client_start...",
                 "[main] client_version...", "[main] login()...", "[main] Sending session token to server...",
                 "[main] login done", "[main] frame "]
        positions = [out.find(line) for line in order]
        self.assertNotIn(-1, positions, out)
        self.assertEqual(positions, sorted(positions))
        err = client.stderr()
        self.assertIn(f"[shader] ui_fragment.glsl from server cache ({len(cached)} bytes)", err)
        # Ten at start-up, ten more when the game's frames build the server's
        # five pairs before they may enter the cache.
        self.assertEqual(len(re.findall(r"glCompileShader OK", err)), 20)
        self.assertNotIn("la copia en cache es demasiado lenta", err)
        self.assertNotIn("glLinkProgram failed", err)
        self.assertEqual(server.game_lines()[0][1], "V,1")
        self.assertGreater(time.monotonic() - started, 5.5 + 3.0)

    def test_without_a_terrain_model_the_game_runs_under_the_sky_alone(self):
        content = os.path.join(self.workdir, "content")
        harness.ensure_generated_content()
        import shutil
        shutil.copytree(harness.CONTENT_SOURCE, content, ignore=shutil.ignore_patterns(".generate.lock"))
        os.unlink(os.path.join(content, "world", "terrain.glb"))
        server = self.start_devserver(content_dir=content)
        client = self.start_game(server, "eva")
        self.assertIn("[T14] mesh render FALLÓ — usando voxel render (fallback)\n", client.stdout())
        self.assertRegex(client.stderr(), r"\[model_loader\] fallo descarga http://127\.0\.0\.1:\d+/world/terrain\.glb")
        # Below the horizon the sky is one colour (but for rounding), the
        # horizon's at this time of day. The first frame's log line comes
        # before its picture: wait for the selection screen's colour to go.
        client.wait_for(r"^\[main\] primer fotograma del juego$", timeout=20)
        image = harness.wait_until(lambda: client.screenshot(os.path.join(self.workdir, "no_terrain.ppm")),
                                   lambda shot: harness.pixel(shot, 512, 500) not in ((25, 25, 35), (20, 20, 30)),
                                   timeout=10, interval=0.2)
        below = harness.pixel(image, 512, 500)
        elsewhere = harness.pixel(image, 100, 620)
        self.assertTrue(all(abs(a - b) <= 1 for a, b in zip(below, elsewhere)), (below, elsewhere))
        self.assertNotEqual(below, (25, 25, 35))
        # The world says what it misses, and keeps trying: once the server has
        # the terrain again, it comes and the player stands on it.
        def notice_drawn(shot):
            notice = [harness.pixel(shot, x, 232 + dy) for x in range(240, 784, 4) for dy in range(0, 24, 3)]
            return any(p[0] > 200 and 150 < p[1] < 220 and p[2] < 130 for p in notice)
        image = harness.wait_until(lambda: client.screenshot(os.path.join(self.workdir, "notice.ppm")), notice_drawn,
                                   timeout=5, interval=0.2)
        self.assertTrue(notice_drawn(image), "no notice drawn")
        shutil.copy(os.path.join(harness.CONTENT_SOURCE, "world", "terrain.glb"), os.path.join(content, "world"))
        client.wait_for(r"^\[T14\] mesh render ACTIVADO \(terrain\.glb cargado en slot \d+\)$", timeout=20)
        ground = harness.wait_until(lambda: client.screenshot(os.path.join(self.workdir, "terrain_late.ppm")),
                                    lambda shot: harness.pixel(shot, 512, 500)[1] > harness.pixel(shot, 512, 500)[0],
                                    timeout=10, interval=0.2)
        self.assertGreater(harness.pixel(ground, 512, 500)[1], harness.pixel(ground, 512, 500)[0])
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_key_ends_the_intro_and_the_loading_screen_and_without_the_intro_the_form_comes_at_once(self):
        server = self.start_devserver()
        token = server.create_account("bruno")
        harness.write_session(os.path.join(self.workdir, "client-home"), token, "bruno")
        client = self.start_client(env={"QUILLMERE_GAME_HOST": "localhost"}, content_url=server.content_url,
                                   game_port=server.game_port)
        # The loading screens are there before the key: the loading screen
        # follows the intro, and a second key ends its three seconds.
        client.wait_for(r"^\[loading_screens\] descarga completa$", timeout=20)
        time.sleep(0.3)
        client.skip_intro()
        out = client.stdout()
        # Escape as the intro showed: no fade, and the loading screen follows
        # only when it was already there, as at the intro's own end.
        skipped = re.search(r"^\[intro\] saltada: elapsed=(\d+\.\d)s, has_internet=([01])$", out, re.MULTILINE)
        self.assertIsNotNone(skipped, out)
        self.assertLess(float(skipped.group(1)), 5.0)  # before the intro's own earliest end
        ended = re.search(r"^\[intro\] terminada \((\d+\.\d)s, internet=(SI|NO)\)$", out, re.MULTILINE)
        self.assertLess(float(ended.group(1)) - float(skipped.group(1)), 0.3)
        self.assertEqual(ended.group(2), "SI" if skipped.group(2) == "1" else "NO")
        self.assertEqual(skipped.group(2), "1")
        self.assertIn("mostrando pantalla de carga", out)
        shown = re.search(r"^\[main\] pantalla de carga saltada \((\d+\.\d)s\)$", out, re.MULTILINE)
        self.assertIsNotNone(shown, out)
        self.assertLess(float(shown.group(1)), 2.9)  # before its own three seconds
        self.assertNotIn("[intro] break", out)
        client.wait_for(rf"^Modo online: localhost:{server.game_port}$")
        client.wait_for(r"^\[char_select\] starting$", timeout=30)
        client.request_close()
        self.assertEqual(client.wait_exit(), 255)

        # With the intro off, neither the intro nor the loading screen's
        # pause stands between the launch and the form.
        folder = os.path.join(self.workdir, "quick-home", ".config", "quillmere")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "options.txt"), "w") as f:
            f.write("intro = 0\n")
        launched = time.monotonic()
        quick = self.start_client(content_url=server.content_url, game_port=server.game_port, name="quick")
        quick.wait_for(r"^\[login\] run_login_screen called$", timeout=20)
        self.assertLess(time.monotonic() - launched, 4.0)  # the intro alone would take 5
        self.assertNotIn("[intro]", quick.stdout())
        self.assertNotIn("pantalla de carga", quick.stdout())
        quick.request_close()
        self.assertEqual(quick.wait_exit(), 255)

    def test_a_close_request_on_any_screen_ends_the_client_within_a_second(self):  # alone: the close's time
        server = self.start_devserver()

        def closed_within_a_second(client, status, close=None):
            asked = time.monotonic()
            (close or client.request_close)()
            self.assertEqual(client.wait_exit(timeout=10), status, client.stdout())
            self.assertLess(time.monotonic() - asked, 1.0, client.stdout())

        # One intro runs its course for the loading screen after it; the
        # other is closed in its first second.
        patient = self.start_client(content_url=server.content_url, game_port=server.game_port, name="patient")
        early = self.start_client(content_url=server.content_url, game_port=server.game_port, name="early")
        early.wait_for(r"^\[intro\] run_intro\(\) iniciado$", timeout=20)
        time.sleep(1.0)
        closed_within_a_second(early, 0)
        self.assertNotIn("[intro] terminada", early.stdout())
        patient.wait_for(r"^\[main\] mostrando pantalla de carga", timeout=20)
        closed_within_a_second(patient, 0)
        self.assertIn("[main] ventana cerrada durante carga\n", patient.stdout())
        self.assertNotIn("[login]", patient.stdout())

        form = self.start_client(content_url=server.content_url, game_port=server.game_port, name="form",
                                 skip_intro=True)
        form.wait_for(r"^\[login\] run_login_screen called$", timeout=20)
        closed_within_a_second(form, 255)

        token = server.create_account("carla")
        harness.write_session(os.path.join(self.workdir, "chooser-home"), token, "carla")
        chooser = self.start_client(content_url=server.content_url, game_port=server.game_port, name="chooser",
                                    skip_intro=True)
        chooser.wait_for(r"^\[char_select\] starting$", timeout=30)
        closed_within_a_second(chooser, 255, close=chooser.proc.terminate)
        self.assertIn("[char_select] exiting with result=-1\n", chooser.stdout())

        player = self.start_game(server, "dora", name="player")
        closed_within_a_second(player, 0)

    def test_a_missing_local_shader_without_cached_copy_ends_with_status_one(self):
        os.unlink(os.path.join(self.workdir, "shaders", "sky_fragment.glsl"))
        client = self.start_client()
        self.assertEqual(client.wait_exit(timeout=20), 1)
        self.assertIn("fopen shaders/sky_fragment.glsl failed: 2 No such file or directory", client.stderr())
        self.assertNotIn("OUTER LOOP", client.stdout())


if __name__ == "__main__":
    harness.main()
