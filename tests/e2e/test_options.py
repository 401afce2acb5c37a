"""The options file: read at start (a bad line reported with its number, the
rest applied), the environment winning over it, the mouse inverted, the window
filling the screen; never lost nor followed past what the screen shows; and
the options screen, whose key bindings are saved and still there after a
restart."""
import os
import re
import subprocess
import time

import harness


def options_file(workdir, name="client"):
    folder = os.path.join(workdir, f"{name}-home", ".config", "quillmere")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return os.path.join(folder, "options.txt")


def text_or_nothing(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def pose(server):
    poses = [line for line in server.received() if line.startswith("P,")]
    return [float(v) for v in poses[-1].split(",")[1:]]


def pitch(server):
    return pose(server)[4]


# Where the menu and the options screen put things in a 1024 x 768 window
# (the interface at its automatic scale of 1).
OPTIONS_BUTTON = (512, 496)
OPTIONS_BUTTON_EDGE = (392, 480)  # inside the button, clear of its text
QUIT_BUTTON = (512, 552)
QUIT_BUTTON_EDGE = (392, 536)  # inside the button, clear of its text
FORWARD_KEY_CELL = (629, 170)


class Options(harness.ClientScenario):

    def test_the_options_file_the_environment_and_an_inverted_mouse_in_fullscreen(self):
        with open(options_file(self.workdir), "w") as f:
            f.write("# mine\ninvert_mouse_y = 1\nfullscreen = 1\nfov = 500\nmusic_volume = 80\n")
        server = self.start_line_server()
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "opciones", game_port=server.port, env={"QUILLMERE_MUSIC": "0"})

        self.assertRegex(client.stderr(), r"\[options\] .*/options\.txt:4: fov = 500 fuera de 40\.\.110\n")
        self.assertNotIn("options.txt:2", client.stderr())
        self.assertNotIn("[audio]", client.stdout())  # QUILLMERE_MUSIC=0 wins over music_volume

        def geometry():
            return subprocess.run(["xdotool", "getwindowgeometry", client.window()], env=client.env,
                                  capture_output=True, text=True, check=True).stdout
        self.assertRegex(geometry(), r"Geometry: 1280x1024\b")

        # Inverted: moving the mouse down looks up.
        server.wait_for_line(r"^P,")
        client.focus()

        def look_with_the_mouse_down():
            client.xdotool("mousemove_relative", "--", "0", "60")
            return pitch(server)
        self.assertGreater(harness.wait_until(look_with_the_mouse_down, lambda p: p > 0.5, interval=0.1), 0.5)

        with open(options_file(self.workdir)) as f:
            self.assertEqual(f.read(), "# mine\ninvert_mouse_y = 1\nfullscreen = 1\nfov = 500\nmusic_volume = 80\n",
                             "the file was rewritten though nothing was changed")

        # F11 goes back to the window, and that is saved with the comment kept.
        client.tap("F11")
        self.assertRegex(harness.wait_until(geometry, lambda g: "1024x768" in g, timeout=5), r"Geometry: 1024x768\b")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        with open(options_file(self.workdir)) as f:
            saved = f.read()
        self.assertTrue(saved.startswith("# mine\ninvert_mouse_y = 1\nfullscreen = 0\n"), saved)

    def test_the_file_never_loses_a_line_and_never_takes_the_machine(self):
        def geometry(client):
            out = subprocess.run(["xdotool", "getwindowgeometry", client.window()], env=client.env,
                                 capture_output=True, text=True, check=True).stdout
            return tuple(int(v) for v in re.search(r"Geometry: (\d+)x(\d+)", out).groups())

        def login_form(name, env=None):
            client = self.start_client(name=name, content_url="http://127.0.0.1:9", env=env, skip_intro=True)
            client.wait_for(r"^\[login\] run_login_screen called$", timeout=30)
            time.sleep(0.5)  # the form's first frames
            return client

        # A window larger than the screen opens at the screen's size, saying
        # which lines asked for it, and costs no more than a usual window.
        with open(options_file(self.workdir, "huge"), "w") as f:
            f.write("# too big\nwindow_width = 16384\nwindow_height = 16384\n")
        huge = login_form("huge")
        self.assertLessEqual(geometry(huge), (1280, 1024))
        for line, key, used in ((2, "window_width", 1280), (3, "window_height", 1024)):
            self.assertRegex(huge.stderr(), rf"\[options\] .*/options\.txt:{line}: {key} = 16384 no cabe en la "
                                            rf"pantalla \(1280x1024\), se usa {used}\n")
        self.assertLess(harness.memory_kb(huge.proc.pid)[1], 400 * 1024)
        huge.request_close()
        self.assertEqual(huge.wait_exit(), 255)  # closed at the login form

        # A file too large to read survives F11, byte for byte.
        large = options_file(self.workdir, "large")
        with open(large, "w") as f:
            f.write("fov = 90 # mine\n" + ("# " + "x" * 1021 + "\n") * 102400)
        size, modified = os.path.getsize(large), os.path.getmtime(large)
        client = login_form("large")
        client.tap("F11")
        client.wait_for(r"^\[options\] Las opciones no se guardaran: .*options\.txt: mas de 65536 bytes$",
                        stream="stderr", timeout=5)
        time.sleep(0.5)
        client.tap("F11")
        time.sleep(0.5)
        client.request_close()
        self.assertEqual(client.wait_exit(), 255)
        self.assertEqual((os.path.getsize(large), os.path.getmtime(large)), (size, modified))
        with open(large) as f:
            self.assertEqual(f.readline(), "fov = 90 # mine\n")

        # A symbolic link stays a link: the save writes the file it names.
        kept = os.path.join(self.workdir, "dotfiles", "quillmere-options.txt")
        os.makedirs(os.path.dirname(kept))
        with open(kept, "w") as f:
            f.write("# from my dotfiles\nfov = 75\n")
        linked = options_file(self.workdir, "linked")
        os.symlink(kept, linked)
        client = login_form("linked")
        client.tap("F11")  # fullscreen, saved
        harness.wait_until(lambda: "fullscreen = 1" in open(kept).read(), timeout=5)
        client.request_close()
        self.assertEqual(client.wait_exit(), 255)
        self.assertTrue(os.path.islink(linked))
        with open(kept) as f:
            text = f.read()
        self.assertTrue(text.startswith("# from my dotfiles\nfov = 75\n"), text)
        self.assertIn("fullscreen = 1\n", text)
        self.assertEqual(sorted(os.listdir(os.path.dirname(kept))), ["quillmere-options.txt"])

        # A configuration folder that is a file: the failed save is said in
        # the chat once the game runs (the session cannot be kept either, so
        # the player logs in through the form).
        accounts = self.start_devserver()
        accounts.create_account("nube", "pw-nube")
        config = os.path.join(self.workdir, "file-config")
        os.makedirs(config)
        with open(os.path.join(config, "quillmere"), "w") as f:
            f.write("not a folder\n")
        client = self.start_client(name="filed", content_url=accounts.content_url, game_port=accounts.game_port,
                                   env={"XDG_CONFIG_HOME": config}, skip_intro=True)
        client.wait_for(r"^\[login\] run_login_screen called$", timeout=30)
        time.sleep(0.5)
        client.type_text("nube")
        client.xdotool("key", "Tab")
        client.type_text("pw-nube")
        client.tap("Return")
        client.wait_for(r"^\[char_select\] starting$", timeout=30)
        client.tap("Return")
        client.wait_for(r"^\[main\] frame ", timeout=30)
        client.tap("F11")
        notice = r"No se pudieron guardar las opciones: .*/file-config/quillmere no es una carpeta"
        client.wait_for(rf"^\[options\] {notice}$", timeout=5)  # the chat's line
        client.wait_for(rf"^\[options\] {notice}$", stream="stderr", timeout=5)
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_help_version_and_a_bad_argument_need_no_display(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        run = subprocess.run([harness.BINARY, "--help"], env=env, capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 0, run.stderr)
        for text in ("usage: quillmere", "QUILLMERE_GAME_PORT", "options.txt", "mouse_sensitivity", "key_<action>",
                     "hotbar_9", "touch_controls", "pad_<action>", "hotbar_next"):
            self.assertIn(text, run.stdout)
        run = subprocess.run([harness.BINARY, "--version"], env=env, capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, r"^quillmere \d+\.\d+\.\d+\nraylib \d")
        run = subprocess.run([harness.BINARY, "--fly"], env=env, capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, "")
        self.assertTrue(run.stderr.startswith("quillmere: unknown option: --fly\nusage: quillmere"), run.stderr)

    def test_a_key_rebound_in_the_options_screen_walks_and_stays_bound_after_a_restart(self):
        server = self.start_line_server()
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "teclas", game_port=server.port)
        server.wait_for_line(r"^P,")

        # Each click waits for the picture of its screen: on a busy machine
        # the frame that opens a screen may come after the click would.
        def shot():
            return client.screenshot(os.path.join(self.workdir, "menu.ppm"))

        def shown_after(action, point):
            before = harness.pixel(shot(), *point)
            action()
            return harness.wait_until(lambda: harness.pixel(shot(), *point), lambda p: p != before,
                                      timeout=10, interval=0.1)

        # The pointer is on a button once the button shows it hovered (a
        # screen's first frames may still put the released cursor back).
        def click_hovered(button, edge, unhovered):
            def hovered():
                client.xdotool("mousemove", "--window", client.window(), *map(str, button))
                time.sleep(0.1)
                return harness.pixel(shot(), *edge)
            self.assertNotEqual(harness.wait_until(hovered, lambda p: p != unhovered, timeout=10, interval=0.1),
                                unhovered, f"the button at {button} never shows the pointer on it")
            client.xdotool("click", "1")

        menu = shown_after(lambda: client.tap("Escape"), QUIT_BUTTON_EDGE)
        click_hovered(OPTIONS_BUTTON, OPTIONS_BUTTON_EDGE, harness.pixel(shot(), *OPTIONS_BUTTON_EDGE))
        harness.wait_until(lambda: harness.pixel(shot(), *QUIT_BUTTON_EDGE), lambda p: p != menu,
                           timeout=10, interval=0.1)
        click_hovered(FORWARD_KEY_CELL, FORWARD_KEY_CELL, harness.pixel(shot(), *FORWARD_KEY_CELL))
        client.tap("i")
        saved = harness.wait_until(lambda: text_or_nothing(options_file(self.workdir)),
                                   lambda text: "key_forward" in text, timeout=10)
        self.assertIn("key_forward = I\n", saved)
        client.tap("Escape")  # back to the menu
        client.tap("Escape")  # and into the game

        def walked(key, who=client):
            start = pose(server)[2]
            who.tap(key, hold=0.6)
            time.sleep(0.3)
            return pose(server)[2] - start
        self.assertGreater(walked("i"), 1.5)
        self.assertAlmostEqual(walked("w"), 0.0, places=1)  # W walks no more

        # "Salir del juego" ends the game as closing the window does.
        menu = shown_after(lambda: client.tap("Escape"), QUIT_BUTTON_EDGE)
        click_hovered(QUIT_BUTTON, QUIT_BUTTON_EDGE, menu)
        self.assertEqual(client.wait_exit(), 0)

        again = self.start_game(accounts, "teclas2", game_port=server.port)
        time.sleep(1.0)  # its own poses arrive
        self.assertGreater(walked("i", again), 1.5)
        again.request_close()
        self.assertEqual(again.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
