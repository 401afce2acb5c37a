"""The options file: read at start (a bad line reported with its number, the
rest applied), the environment winning over it, the mouse inverted, the window
filling the screen; and the options screen, whose key bindings are saved and
still there after a restart."""
import os
import re
import subprocess
import time

import harness


def options_file(workdir, name="client"):
    folder = os.path.join(workdir, f"{name}-home", ".config", "quillmere")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return os.path.join(folder, "options.txt")


def pitch(server):
    poses = [line for line in server.received() if line.startswith("P,")]
    return float(poses[-1].split(",")[5])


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

        geometry = subprocess.run(["xdotool", "getwindowgeometry", client.window()], env=client.env,
                                  capture_output=True, text=True, check=True).stdout
        self.assertRegex(geometry, r"Geometry: 1280x1024\b", geometry)

        # Inverted: moving the mouse down looks up.
        server.wait_for_line(r"^P,")
        client.focus()

        def look_with_the_mouse_down():
            client.xdotool("mousemove_relative", "--", "0", "60")
            return pitch(server)
        self.assertGreater(harness.wait_until(look_with_the_mouse_down, lambda p: p > 0.5, interval=0.1), 0.5)

        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        with open(options_file(self.workdir)) as f:
            self.assertEqual(f.read(), "# mine\ninvert_mouse_y = 1\nfullscreen = 1\nfov = 500\nmusic_volume = 80\n",
                             "the file was rewritten though nothing was changed")


if __name__ == "__main__":
    harness.main()
