"""The client as a player installs it: into a prefix of its own, started
from a folder that holds none of its data."""
import os
import subprocess

import harness

BUILD_DIR = os.path.dirname(harness.BINARY)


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


if __name__ == "__main__":
    harness.main()
