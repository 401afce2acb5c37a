"""The client as a player installs it: into a prefix of its own, started
from a folder that holds none of its data."""
import os
import subprocess

import harness

BUILD_DIR = os.path.dirname(harness.BINARY)
# The login form at 1024 x 768: inside its first button (idle or under the
# pointer), and the rows of its subtitle ("Iniciar Sesion").
LOGIN_BUTTON = (215, 500)
BUTTON_COLOURS = [(40, 80, 40), (60, 120, 60)]
SUBTITLE_ROWS = range(178, 202)


class Install(harness.ClientScenario):

    def test_the_installed_client_plays_from_any_folder(self):
        prefix = os.path.join(self.workdir, "prefix")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True)
        elsewhere = os.path.join(self.workdir, "elsewhere")
        os.makedirs(elsewhere)
        server = self.start_devserver()
        client = self.start_game(server, "ivo", binary=os.path.join(prefix, "bin", "quillmere"), cwd=elsewhere)
        client.wait_for(r"^\[main\] frame ", count=2)
        self.assertNotIn("failed", client.stderr())
        # Nothing goes to the working folder, not even a screenshot.
        client.tap("F2")
        shot, = client.wait_for(r"^\[F2\] Screenshot tomado \((.+)\)$")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertTrue(os.path.isfile(shot))

        # The installed catalogs: the login form's subtitle on an English
        # desktop is not the Spanish one.
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "locale", "en", "LC_MESSAGES", "quillmere.mo")))
        subtitles = []
        for language in ("es_ES.UTF-8", "en_US.UTF-8"):
            newcomer = self.start_client(env={"LANG": language, "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": ""},
                                         name=f"newcomer_{language[:2]}", binary=os.path.join(prefix, "bin", "quillmere"),
                                         cwd=elsewhere, content_url=server.content_url, skip_intro=True)
            newcomer.wait_for(r"^\[login\] run_login_screen called$", timeout=40)
            shot = os.path.join(self.workdir, "login.ppm")
            width, _, rgb = harness.wait_until(lambda: newcomer.screenshot(shot),
                                               lambda image: harness.pixel(image, *LOGIN_BUTTON) in BUTTON_COLOURS)
            subtitles.append(rgb[SUBTITLE_ROWS.start * width * 3:SUBTITLE_ROWS.stop * width * 3])
            newcomer.request_close()
            self.assertEqual(newcomer.wait_exit(), 255)
        self.assertNotEqual(subtitles[0], subtitles[1])


if __name__ == "__main__":
    harness.main()
