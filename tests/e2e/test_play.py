"""A player's session against a game server: walking, chat, screenshots, the
menu, switching servers, and the fatal ends of a connection."""
import os
import re
import time

import harness


def poses(lines):
    return [tuple(float(v) for v in line.split(",")[1:]) for line in lines if line.startswith("P,")]


class Play(harness.ClientScenario):

    def focus(self, client):
        client.xdotool("windowfocus", "--sync", client.window())

    def test_walking_chat_screenshot_and_menu(self):
        server = self.start_line_server()
        client = self.start_client(game_server=server)
        client.wait_for(r"^\[main\] frame ", timeout=20)
        self.assertEqual(server.wait_for_line(r"^V,"), "V,1")
        self.focus(client)

        # Spawned two units up, the player falls to the ground, then stands still.
        time.sleep(2.0)
        standing = len(poses(server.received()))
        time.sleep(1.0)
        self.assertEqual(len(poses(server.received())), standing, "poses sent while standing still")
        last = poses(server.received())[-1]
        self.assertAlmostEqual(last[1], 50.0, places=2)

        client.xdotool("keydown", "w")
        time.sleep(1.0)
        client.xdotool("keyup", "w")
        time.sleep(0.5)
        walked = poses(server.received())[standing:]
        self.assertGreater(len(walked), 3)
        # Heading 0 looks along +z: W walks that way at 5 units per second.
        self.assertGreater(walked[-1][2] - last[2], 2.0)
        self.assertAlmostEqual(walked[-1][0], last[0], places=2)

        client.xdotool("type", "--delay", "50", "thello, world")
        client.xdotool("key", "Return")
        self.assertEqual(server.wait_for_line(r"^T,"), "T,hello, world")

        shot = os.path.join(self.workdir, "quillmere_screenshot.png")
        client.xdotool("key", "F2")
        client.wait_for(r"^\[F2\] Screenshot tomado \(quillmere_screenshot\.png\)$")
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        client.xdotool("key", "Escape")
        time.sleep(0.5)
        self.assertIsNone(client.proc.poll(), "Escape closed the window")
        image = client.screenshot(os.path.join(self.workdir, "menu.ppm"))
        width, height, _ = image
        bright = sum(1 for y in range(height // 3, height // 3 + 60) for x in range(width // 2 - 100, width // 2 + 100)
                     if min(harness.pixel(image, x, y)) > 200)
        self.assertGreater(bright, 100, "no MENU text on the screen")

        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_the_online_command_moves_the_session_to_another_server(self):
        first = self.start_line_server()
        second = self.start_line_server()
        client = self.start_client(game_server=first)
        client.wait_for(r"^\[main\] frame ")
        self.focus(client)
        client.xdotool("type", "--delay", "50", f"/online 127.0.0.1 {second.port}")
        client.xdotool("key", "Return")
        self.assertEqual(second.wait_for_line(r"^V,"), "V,1")
        client.wait_for(rf"^\[main\] client_connect 127\.0\.0\.1:{second.port}\.\.\.$")
        self.assertFalse(any(line.startswith("T,") for line in first.received()))
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_server_that_closes_the_connection_ends_the_client_with_status_one(self):
        server = self.start_line_server()
        client = self.start_client(game_server=server)
        server.wait_for_line(r"^V,1$")
        client.wait_for(r"^\[main\] frame ")
        server.close_connections()
        self.assertEqual(client.wait_exit(timeout=10), 1)
        self.assertRegex(client.stderr(), r"(?m)^recv: ")

    def test_a_refused_connection_ends_the_client_with_status_one(self):
        server = self.start_line_server()
        server.stop()  # nothing listens on its port any more
        client = self.start_client(game_server=server)
        self.assertEqual(client.wait_exit(timeout=20), 1)
        self.assertRegex(client.stderr(), r"(?m)^connect: Connection refused$")


if __name__ == "__main__":
    harness.main()
