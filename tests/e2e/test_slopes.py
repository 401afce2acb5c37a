"""The ground a player stands on is the terrain's surface where it rises above
the flat ground: a gentle slope is walked up, a jump on it lands back on it,
flying down into it stops on it, and a rise of 60 degrees stops the player at
its foot. The eye height is read from the poses the game server receives."""
import os
import subprocess
import sys
import time

import harness

GROUND_Y = 48.4
EYE = 1.6
TAN_60 = 3 ** 0.5


def eye_over_ground(x, z):
    """Where the eye rests on the terrain of gen_models.py --slope-terrain."""
    return max(50.0, GROUND_Y + 0.5 * max(0.0, z - 5.0) + TAN_60 * max(0.0, -5.0 - x) + EYE)


class Slopes(harness.ClientScenario):

    def latest_pose(self, server):
        poses = [line for line in server.received() if line.startswith("P,")]
        self.assertTrue(poses, server.received()[-5:])
        x, y, z, _yaw, _pitch = (float(v) for v in poses[-1].split(",")[1:])
        return x, y, z

    def settled_pose(self, server):
        """The pose once the player has stood still for a moment."""
        time.sleep(0.6)
        return self.latest_pose(server)

    def test_walking_jumping_and_flying_on_slopes(self):
        server = self.start_line_server()
        accounts = self.start_devserver(game=False)
        terrain = os.path.join(accounts.content_dir, "world", "terrain.glb")
        subprocess.run([sys.executable, os.path.join(harness.REPO, "tools", "gen_models.py"), "--slope-terrain",
                        terrain], check=True)
        client = self.start_game(accounts, "hillwalker", game_port=server.port)
        x, y, z = self.settled_pose(server)
        self.assertAlmostEqual(y, 50.0, delta=0.05)  # the flat ground around the spawn holds as before

        # Three seconds up the gentle slope: about 15 units of z.
        client.tap("w", hold=3.0)
        x, y, z = self.settled_pose(server)
        self.assertGreater(z, 10.0)
        self.assertAlmostEqual(y, eye_over_ground(x, z), delta=0.3)

        # A jump rises above the slope and lands back on it.
        client.tap("space", hold=0.1)  # a jump wants Space held at a frame
        time.sleep(0.15)
        _, top, _ = self.latest_pose(server)
        self.assertGreater(top, y + 0.5)
        x, y, z = self.settled_pose(server)
        self.assertAlmostEqual(y, eye_over_ground(x, z), delta=0.3)

        # Flying up, then down and ahead into the slope: stopped on its surface.
        client.tap("Tab")
        client.tap("space", hold=0.8)
        x, high, z = self.settled_pose(server)
        self.assertGreater(high, eye_over_ground(x, z) + 8.0)
        client.tap("Down", hold=0.8)
        client.tap("w", hold=1.2)
        x, y, z = self.settled_pose(server)
        self.assertAlmostEqual(y, eye_over_ground(x, z), delta=0.3)
        client.tap("Tab")

        # Turned towards -x: the rise of 60 degrees beyond x = -5 is a wall.
        client.tap("Right", hold=1.57)
        client.tap("w", hold=3.0)
        x, y, z = self.settled_pose(server)
        self.assertGreater(x, -6.0)
        self.assertLess(x, -4.0)
        self.assertLess(y, eye_over_ground(-5.0, z) + 1.0)
        self.assertGreaterEqual(y, eye_over_ground(x, z) - 0.05)

        client.request_close()
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
