"""F2 as a player uses it: every press keeps a picture of its own, named by
the time, in the pictures folder the desktop set (xdg-user-dirs), without a
slow frame; the chat says where it went, or why it could not be written, and
the game goes on."""
import os
import re
import subprocess
import time

import harness

SHOT_NAME = r"quillmere_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.png"
FRAME_BUDGET_MS = 50.0


def longest_frames(text):
    return [float(ms) for ms in re.findall(r"^\[frames\] mas larga: ([\d.]+) ms", text, re.MULTILINE)]


class Screenshots(harness.ClientScenario):

    def start_player(self, env=None):
        home = os.path.join(self.workdir, "client-home")
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_PICTURES_DIR="$HOME/Im\u00e1genes"\n')
        self.pictures = os.path.join(home, "Im\u00e1genes", "Quillmere")
        server = self.start_line_server()
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "foto", game_port=server.port, env=env)
        server.wait_for_line(r"^A,")
        client.focus()
        return client

    def test_three_quick_presses_keep_three_pictures_of_the_window_within_the_frame_budget(self):  # alone: frame times
        client = self.start_player(env={"QUILLMERE_FRAME_TIMES": "1"})
        client.wait_for(r"^\[frames\] ", count=3)
        before = len(client.stdout())
        for _ in range(3):
            client.xdotool("key", "F2")
            time.sleep(0.3)
        written = client.wait_for(r"^\[F2\] Screenshot tomado \((.+)\)$", count=3, timeout=20)
        client.wait_for(r"^\[F2\] Captura guardada: ", count=3)
        window = client.screenshot(os.path.join(self.workdir, "window.ppm"))
        frames_seen = len(longest_frames(client.stdout()))
        client.wait_for(r"^\[frames\] ", count=frames_seen + 2)

        names = sorted(os.listdir(self.pictures))
        self.assertEqual(len(names), 3, names)
        self.assertEqual(sorted(written), [os.path.join(self.pictures, n) for n in names])
        for name in names:
            self.assertRegex(name, SHOT_NAME)
            self.assertIn(f"[F2] Captura guardada: {name}\n", client.stdout())
            picture = harness.read_png(os.path.join(self.pictures, name))
            self.assertEqual(picture[:2], window[:2])
            # The window as it was: all but the chat's new lines and the sky's slow turn.
            same = sum(1 for a, b in zip(picture[2][::3 * 97], window[2][::3 * 97]) if abs(a - b) <= 12)
            self.assertGreater(same, 0.9 * len(picture[2][::3 * 97]), name)
        self.assertEqual(os.listdir(self.workdir + "/client-home/Im\u00e1genes"), ["Quillmere"])
        self.assertNotIn("quillmere_screenshot.png", os.listdir(self.workdir))

        around = longest_frames(client.stdout()[before:])
        self.assertGreaterEqual(len(around), 3, client.stdout()[before:])
        self.assertLessEqual(max(around), FRAME_BUDGET_MS, around)
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_folder_that_refuses_the_picture_says_why_in_the_chat_and_the_game_goes_on(self):
        client = self.start_player()
        os.makedirs(self.pictures)
        cases = [("ro", "Read-only file system"), ("size=16k", "No space left on device")]
        for count, (mount_options, reason) in enumerate(cases, start=1):
            subprocess.run(["mount", "-t", "tmpfs", "-o", mount_options, "tmpfs", self.pictures], check=True)
            try:
                client.xdotool("key", "F2")
                client.wait_for(rf"^\[F2\] No se pudo guardar la captura: .*{reason}$", count=1)
                client.wait_for(r"^\[F2\] no se pudo escribir ", stream="stderr", count=count)
                self.assertEqual(os.listdir(self.pictures), [], "a part of a picture stayed behind")
            finally:
                subprocess.run(["umount", self.pictures], check=True)
        # The game goes on, and the next picture is kept.
        frames = client.stdout().count("[main] frame ")
        client.wait_for(r"^\[main\] frame ", count=frames + 2)
        client.xdotool("key", "F2")
        client.wait_for(r"^\[F2\] Captura guardada: ")
        self.assertEqual(len(os.listdir(self.pictures)), 1)
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
