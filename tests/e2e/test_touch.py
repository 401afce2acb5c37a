"""Playing by touch. SDL turns the scenario's mouse presses into touches (its
SDL_MOUSE_TOUCH_EVENTS hint), so a finger walks with the joystick, taps the
buttons and drags the view; the controls are drawn from the first touch until
a key is used, where the content server's HUD manifest lays them out, and the
class screen and the menu take taps as clicks."""
import json
import math
import os
import time

import harness
from test_overlays import GREETING, icon_pixels
from test_play import poses

TOUCH = {"SDL_MOUSE_TOUCH_EVENTS": "1"}
WIDTH, HEIGHT = 1024, 768
# The devserver's layout.
JOYSTICK = (round(0.18 * WIDTH), round(0.72 * HEIGHT))
JUMP = (round(0.86 * WIDTH), round(0.7 * HEIGHT))
JUMP_RADIUS = 55
BACKPACK = (round(0.93 * WIDTH), round(0.46 * HEIGHT))
# The backpack's first two cells at 1024 x 768 (see test_overlays).
CELLS = [(261 + 24, 232 + 24), (261 + 52 + 24, 232 + 24)]
STANDING = 50.0


def rim_pixels(image, centre, radius):
    """Points of a button's rim, just inside its edge, that are drawn near white."""
    points = [(round(centre[0] + (radius - 1.5) * math.cos(a * math.pi / 16)),
               round(centre[1] + (radius - 1.5) * math.sin(a * math.pi / 16))) for a in range(32)]
    return sum(1 for x, y in points if min(harness.pixel(image, x, y)) > 180)


class Touch(harness.ClientScenario):

    def screenshot(self, client, name, until=lambda image: True):
        return harness.wait_until(lambda: client.screenshot(os.path.join(self.workdir, name + ".ppm")), until,
                                  interval=0.2)

    def press(self, client, x, y):
        client.xdotool("mousemove", "--window", client.window(), str(x), str(y))
        client.xdotool("mousedown", "1")

    def free_the_pointer(self, client):
        """The game holds the pointer, and SDL makes a held pointer's presses
        touches in the window's middle, where nothing is: a first tap there
        lets the pointer go, as any touch does."""
        client.click(WIDTH // 2, HEIGHT // 2)
        time.sleep(0.3)

    def drag(self, client, start, end, steps=8):
        """Moves the pressed finger in steps. SDL's touch from the mouse follows
        each motion with the place before it: one more small step brings it to
        the end."""
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            client.xdotool("mousemove", "--window", client.window(), str(x), str(y))
            time.sleep(0.03)
        client.xdotool("mousemove", "--window", client.window(), str(end[0]), str(end[1] + 1))

    def land(self, game):
        return harness.wait_until(lambda: poses(game.received()),
                                  lambda p: p and abs(p[-1][1] - STANDING) < 0.005)[-1]

    def jumped(self, game, since):
        return max((p[1] for p in poses(game.received())[since:]), default=STANDING) > STANDING + 0.3

    def test_a_finger_walks_jumps_opens_the_backpack_and_looks_until_a_key_hides_the_controls(self):
        game = self.start_line_server(greeting=GREETING)
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "tina", game_port=game.port, env=TOUCH)
        client.wait_for(r"^\[touch_controls\] config aplicada: enabled=1, js=\(0\.18,0\.72\) r=110$")
        client.focus()
        standing = self.land(game)

        # Nothing is drawn before a touch.
        hidden = self.screenshot(client, "hidden")
        self.assertLess(rim_pixels(hidden, JUMP, JUMP_RADIUS), 6)
        self.free_the_pointer(client)

        # The joystick pushed 80 of its 110 pixels ahead walks along +z.
        self.press(client, *JOYSTICK)
        self.drag(client, JOYSTICK, (JOYSTICK[0], JOYSTICK[1] - 80))
        walked = harness.wait_until(lambda: poses(game.received())[-1], lambda p: p[2] - standing[2] > 2.0)
        drawn = self.screenshot(client, "walking")
        client.xdotool("mouseup", "1")
        self.assertGreater(walked[2] - standing[2], 2.0)
        self.assertAlmostEqual(walked[0], standing[0], places=1)
        self.assertGreater(rim_pixels(drawn, JUMP, JUMP_RADIUS), 26, "the jump button is not drawn")
        # The knob follows the finger: bright in the ring's upper part, not in its middle.
        knob = harness.pixel(drawn, JOYSTICK[0], JOYSTICK[1] - 75)
        self.assertGreater(min(knob), 150, knob)
        stopped = harness.wait_until_steady(lambda: len(poses(game.received())))

        # A tap on the jump button jumps.
        client.click(*JUMP)
        harness.wait_until(lambda: self.jumped(game, stopped), timeout=5)
        self.assertTrue(self.jumped(game, stopped), "the tap on the jump button did not jump")

        # A tap on the backpack's button opens it.
        closed = self.screenshot(client, "closed")
        client.click(*BACKPACK)
        opened = self.screenshot(client, "opened", lambda i: all(icon_pixels(closed, i, c) > 40 for c in CELLS))
        for cell in CELLS:
            self.assertGreater(icon_pixels(closed, opened, cell), 40, f"no icon at {cell}")
        client.click(*BACKPACK)

        # A drag away from the controls turns the view to the left, not the player's place.
        self.land(game)
        before = poses(game.received())[-1]
        self.press(client, 500, 200)
        self.drag(client, (500, 200), (380, 200))
        client.xdotool("mouseup", "1")
        turned = harness.wait_until(lambda: poses(game.received())[-1], lambda p: abs(p[3] - before[3]) > 0.1)
        self.assertGreater(abs(turned[3] - before[3]), 0.1, "the drag did not turn the view")
        self.assertAlmostEqual(turned[2], before[2], places=1)

        # A key hides the controls again.
        client.tap("5")
        again = self.screenshot(client, "keyboard", lambda i: rim_pixels(i, JUMP, JUMP_RADIUS) < 6)
        self.assertLess(rim_pixels(again, JUMP, JUMP_RADIUS), 6, "the controls stay after a key")

    def test_taps_choose_the_class_and_a_new_layout_moves_the_jump_button(self):
        game = self.start_line_server()
        accounts = self.start_devserver(game=False)
        token = accounts.create_account("tomas")
        harness.write_session(os.path.join(self.workdir, "client-home"), token, "tomas")
        client = self.start_client(env=TOUCH, content_url=accounts.content_url, game_port=game.port, skip_intro=True)
        client.wait_for(r"^\[char_select\] starting$", timeout=40)
        client.focus()
        # "Jugar", bottom centre.
        client.click(WIDTH // 2, HEIGHT - 70)
        client.wait_for(r"^\[main\] OUTER LOOP start$", timeout=30)
        client.wait_for(r"^\[touch_controls\] config aplicada: ", timeout=20)
        self.land(game)
        self.free_the_pointer(client)

        manifest_path = os.path.join(accounts.content_dir, "hud", "manifest.json")
        with open(manifest_path) as f:
            manifest = json.load(f)
        manifest["touch_controls"]["buttons"]["jump"] = {"x": 0.5, "y": 0.3, "radius": 60}
        with open(manifest_path, "w") as f:
            json.dump(manifest, f)
        # The HUD's poller takes it within its period.
        client.wait_for(r"^\[touch_controls\] config aplicada: ", timeout=30, count=2)

        # The old place is empty ground now: a tap there only looks.
        stopped = len(poses(game.received()))
        client.click(*JUMP)
        time.sleep(1.0)
        self.assertFalse(self.jumped(game, stopped), "the old place still jumps")
        client.click(WIDTH // 2, round(0.3 * HEIGHT))
        harness.wait_until(lambda: self.jumped(game, stopped), timeout=5)
        self.assertTrue(self.jumped(game, stopped), "the tap on the moved jump button did not jump")
        moved = self.screenshot(client, "moved")
        self.assertGreater(rim_pixels(moved, (WIDTH // 2, round(0.3 * HEIGHT)), 60), 26)

        # The menu takes a tap on its quit button.
        client.tap("Escape")
        client.click(WIDTH // 2, HEIGHT // 2 + 146 + 22)
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
