"""A player's session against a game server: walking, chat, screenshots, the
menu, switching servers, and the fatal ends of a connection."""
import os
import re
import subprocess
import time

import harness


def session_token(client):
    with open(os.path.join(client.home, ".config", "quillmere", "session.txt")) as f:
        return f.readline().strip()


def poses(lines):
    return [tuple(float(v) for v in line.split(",")[1:]) for line in lines if line.startswith("P,")]


class Play(harness.ClientScenario):

    def play(self, game_port, name="player"):
        """The game against `game_port`, logged in through a local account service."""
        accounts = self.start_devserver(game=False)
        return self.start_game(accounts, name, game_port=game_port)

    def test_walking_chat_screenshot_and_menu(self):
        server = self.start_line_server()
        client = self.play(server.port)
        self.assertEqual(server.wait_for_line(r"^V,"), "V,1")
        # The session token follows the version line, once.
        server.wait_for_line(r"^A,")
        self.assertEqual(server.received()[:2], ["V,1", "A," + session_token(client)])
        client.focus()

        # Spawned two units up, the player falls to the ground, then stands still.
        harness.wait_until(lambda: poses(server.received()), lambda p: p and abs(p[-1][1] - 50.0) < 0.005)
        # A pose may still be on its way from the landing frame.
        standing = harness.wait_until_steady(lambda: len(poses(server.received())))
        time.sleep(1.0)
        self.assertEqual(len(poses(server.received())), standing, "poses sent while standing still")
        last = poses(server.received())[-1]
        self.assertAlmostEqual(last[1], 50.0, places=2)

        # W held until the player has walked well past what is asserted below.
        client.xdotool("keydown", "w")
        harness.wait_until(lambda: poses(server.received())[-1], lambda p: p[2] - last[2] > 4.5)
        client.xdotool("keyup", "w")
        walked = poses(server.received())[standing:]
        self.assertGreater(len(walked), 3)
        # Heading 0 looks along +z: W walks that way at 5 units per second.
        self.assertGreater(walked[-1][2] - last[2], 2.0)
        self.assertAlmostEqual(walked[-1][0], last[0], places=2)

        client.xdotool("type", "--delay", "50", "thello, world")
        client.xdotool("key", "Return")
        self.assertEqual(server.wait_for_line(r"^T,"), "T,hello, world")

        # Without a user-dirs.dirs, the pictures go to ~/Pictures/Quillmere.
        client.xdotool("key", "F2")
        shot, = client.wait_for(r"^\[F2\] Screenshot tomado \((.+)\)$")
        self.assertEqual(os.path.dirname(shot), os.path.join(client.home, "Pictures", "Quillmere"))
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        client.xdotool("key", "Escape")

        def menu_text_pixels():
            image = client.screenshot(os.path.join(self.workdir, "menu.ppm"))
            width, height, _ = image
            return sum(1 for y in range(height // 3, height // 3 + 60) for x in range(width // 2 - 100, width // 2 + 100)
                       if min(harness.pixel(image, x, y)) > 200)
        bright = harness.wait_until(menu_text_pixels, lambda n: n > 100, timeout=10, interval=0.2)
        self.assertIsNone(client.proc.poll(), "Escape closed the window")
        self.assertGreater(bright, 100, "no MENU text on the screen")

        # The menu freed the pointer: moving it does not turn the view, and an
        # instant click captures it again, after which the mouse looks around.
        client.xdotool("key", "Escape")
        client.xdotool("mousemove_relative", "--", "0", "-200")
        time.sleep(0.5)
        self.assertAlmostEqual(poses(server.received())[-1][4], 0.0, places=2)
        client.xdotool("click", "1")

        def look_up():
            client.xdotool("mousemove_relative", "--", "0", "-100")
            return poses(server.received())[-1][4]
        pitch = harness.wait_until(look_up, lambda p: p > 0.5, interval=0.1)
        self.assertGreater(pitch, 0.5, "the click did not capture the pointer")

        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_without_the_focus_the_walk_stops_and_few_frames_are_drawn(self):
        server = self.start_line_server()
        client = self.play(server.port)
        server.wait_for_line(r"^A,")
        client.focus()
        landed = harness.wait_until(lambda: poses(server.received()), lambda p: p and abs(p[-1][1] - 50.0) < 0.005)
        client.xdotool("keydown", "w")
        harness.wait_until(lambda: poses(server.received())[-1], lambda p: p[2] - landed[-1][2] > 1.0)
        # Another window takes the focus while W is still down.
        away = subprocess.Popen([harness.XHELPER, "focus-away"], env=client.env, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(away.stdout.readline().strip(), "focused")
            client.wait_for(r"^\[main\] ventana sin foco$", timeout=5)
            stopped = harness.wait_until_steady(lambda: len(poses(server.received())))
            time.sleep(1.0)
            self.assertEqual(len(poses(server.received())), stopped, "walked on without the focus")
            since = client.stdout().index("[main] ventana sin foco")
            rates = harness.wait_until(lambda: re.findall(r"^\[main\] frame \d+, fps=(\d+)", client.stdout()[since:],
                                                          re.MULTILINE), lambda found: len(found) >= 3, timeout=10)
            # The first count may still hold frames drawn with the focus.
            self.assertTrue(all(int(fps) <= 10 for fps in rates[1:]), rates)
            # A still game is drawn seldom, but the window keeps its picture.
            image = client.screenshot(os.path.join(self.workdir, "unfocused.ppm"))
            ground = [harness.pixel(image, x, 600) for x in range(100, 900, 100)]
            self.assertTrue(all(p[1] > p[0] and p[1] > p[2] for p in ground), ground)
            client.xdotool("keyup", "w")
        finally:
            away.kill()
            away.wait()
        # Back in focus, the key released meanwhile does not walk.
        client.focus()
        client.wait_for(r"^\[main\] ventana con foco$", timeout=5)
        time.sleep(0.5)
        self.assertEqual(len(poses(server.received())), stopped, "walked on after the focus came back")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_the_online_command_moves_the_session_to_another_server(self):
        first = self.start_line_server()
        second = self.start_line_server()
        client = self.play(first.port)
        client.focus()
        client.xdotool("type", "--delay", "50", f"/online 127.0.0.1 {second.port}")
        client.xdotool("key", "Return")
        self.assertEqual(second.wait_for_line(r"^V,"), "V,1")
        client.wait_for(rf"^\[main\] client_connect 127\.0\.0\.1:{second.port}\.\.\.$")
        # Each connection tells its server whose session it is, once.
        second.wait_for_line(r"^A,")
        for server in (first, second):
            self.assertEqual([line for line in server.received() if line.startswith("A,")],
                             ["A," + session_token(client)])
        self.assertFalse(any(line.startswith("T,") for line in first.received()))
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_two_players_see_each_other(self):
        server = self.start_devserver()
        first = self.start_game(server, "uno", name="first")
        # On a display of its own, the second window neither covers the
        # first's picture nor takes its focus.
        second = self.start_game(server, "dos", name="second", display=self.start_x_server().display)
        # Each receives the other's poses relayed and takes the other into its table.
        for client in (first, second):
            client.wait_for(r"^\[main\] frame \d+, fps=\d+, chunks=0, players=2,", timeout=20)
        first.tap("w", hold=0.6)

        def pose_senders():
            return {sender for sender, line in server.game_lines() if line.startswith("P,")}
        senders = harness.wait_until(pose_senders, lambda s: len(s) == 2, timeout=10)
        self.assertEqual(len(senders), 2, server.game_lines()[-10:])

        # P shows the other player in the inset: a 256-pixel square 32 pixels from
        # the right and bottom edges, framed in the clear colour: the sky's
        # horizon at this time of day, no longer the selection screen's.
        first.tap("p")

        def inset_shown(image):
            frame = harness.pixel(image, 1024 - 290, 768 - 160)
            inside = harness.pixel(image, 1024 - 160, 768 - 100)
            return (harness.pixel(image, 1024 - 100, 768 - 290) == frame and frame != (25, 25, 35)
                    and inside[1] > inside[0])
        image = harness.wait_until(lambda: first.screenshot(os.path.join(self.workdir, "inset.ppm")), inset_shown,
                                   timeout=10, interval=0.2)
        frame = harness.pixel(image, 1024 - 290, 768 - 160)
        self.assertEqual(harness.pixel(image, 1024 - 100, 768 - 290), frame)
        self.assertNotEqual(frame, (25, 25, 35))
        inside = harness.pixel(image, 1024 - 160, 768 - 100)
        self.assertGreater(inside[1], inside[0], "the inset shows no terrain")
        for client in (first, second):
            client.request_close()
            self.assertEqual(client.wait_exit(), 0)

    def test_lines_behind_a_nul_byte_apply_and_a_server_that_closes_ends_the_client_with_status_one(self):
        server = self.start_line_server()
        client = self.play(server.port)
        server.wait_for_line(r"^V,1$")
        # One batch: the chat line with a NUL is dropped alone, the U line
        # moves the player and the P line adds a second one.
        server.send("T,a\0b\nU,1,30.00,60.00,40.00,0.00,0.00\nP,9,1.00,52.00,1.00,0.00,0.00\n")
        server.wait_for_line(r"^P,30\.00,[-\d.]+,40\.00,", timeout=5)
        client.wait_for(r"^\[main\] frame \d+, fps=\d+, chunks=0, players=2,", timeout=5)

        server.close_connections()
        self.assertEqual(client.wait_exit(timeout=10), 1)
        self.assertRegex(client.stderr(), r"(?m)^recv: ")

    def test_a_refused_or_unanswered_connection_ends_the_client_with_status_one(self):  # alone: the connect's give-up times
        refusing = self.start_line_server()
        refusing.stop()  # nothing listens on its port any more
        unanswering = harness.UnansweringPort()
        self.servers.append(unanswering)
        accounts = self.start_devserver(game=False)
        cases = [("zoe", refusing.port, "Connection refused", 0, 2),
                 ("yan", unanswering.port, "Connection timed out", 9, 12)]
        for name, port, report, shortest, longest in cases:
            with self.subTest(report):
                token = accounts.create_account(name)
                harness.write_session(os.path.join(self.workdir, f"{name}-home"), token, name)
                client = self.start_client(game_port=port, content_url=accounts.content_url, name=name, skip_intro=True)
                client.wait_for(r"^\[char_select\] starting$", timeout=40)
                client.tap("Return")
                client.wait_for(r"^\[main\] client_connect ", timeout=20)
                connecting = time.monotonic()
                self.assertEqual(client.wait_exit(timeout=20), 1)
                waited = time.monotonic() - connecting
                self.assertRegex(client.stderr(), rf"(?m)^connect: {report}$")
                self.assertTrue(shortest <= waited <= longest, f"gave up after {waited:.1f} s")


if __name__ == "__main__":
    harness.main()
