"""A minute of make soak with a fixed seed: the client against a content
server and a game server that misbehave at random keeps its memory,
descriptors, threads and frame rate, writes nothing outside its caches and
closes at once."""
import os
import subprocess
import sys
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))


class Soak(unittest.TestCase):

    def test_a_minute_against_servers_that_misbehave_at_random(self):  # alone: frame rates and a one-second close
        env = dict(os.environ, SOAK_SECONDS="60", SOAK_SEED="20261216")
        run = subprocess.run([sys.executable, os.path.join(REPO, "tools", "soak.py")], env=env,
                             capture_output=True, text=True, timeout=280)
        print(run.stdout[-3000:])
        self.assertEqual(run.returncode, 0, run.stdout[-12000:] + run.stderr[-6000:])


if __name__ == "__main__":
    unittest.main()
