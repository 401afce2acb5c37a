"""The sky over the game: a short day from the game server passes from a
bright noon to a dark midnight with the ground still in sight, a new sky
image and program from the content server show at once, and looking straight
up or down never empties the picture."""
import os
import time

import harness

DAY_LENGTH = 12  # seconds: the scenario watches one whole day
# Above the hills and clear of the HUD texts, and the ground in front, at 1024 x 768.
SKY = [(x, y) for x in range(100, 320, 20) for y in range(80, 220, 20)]
GROUND = [(x, y) for x in range(100, 920, 40) for y in range(480, 620, 20)]
SELECTION_BACKGROUND = (25, 25, 35)
# The sky image's colours turned around: only with the new program and the new
# image together is the sky green.
INVERTING_FRAGMENT = b"""#version 330 core
uniform sampler2D sampler;
uniform float timer;
in vec2 fragment_uv;
out vec4 frag_color;
void main() { frag_color = vec4(1.0 - texture(sampler, vec2(timer, fragment_uv.t)).rgb, 1.0); }
"""


def mean(image, points):
    pixels = [harness.pixel(image, x, y) for x, y in points]
    return tuple(sum(p[i] for p in pixels) / len(pixels) for i in range(3))


class Sky(harness.ClientScenario):

    def test_a_day_passes_over_the_world_and_a_new_sky_shows_at_once(self):  # alone: the new sky pair's trial frames
        server = self.start_devserver(day_length=DAY_LENGTH)
        client = self.start_game(server, "sol", env=harness.FAST_POLLS)
        # The first frame line comes before the first game frame is on screen.
        client.wait_for(r"^\[main\] frame ", count=2)

        shots = []
        started = time.monotonic()
        while time.monotonic() - started < DAY_LENGTH + 1:
            image = client.screenshot(os.path.join(self.workdir, "day.ppm"))
            shots.append({"sky": mean(image, SKY), "ground": mean(image, GROUND),
                          "background": any(harness.pixel(image, x, y) == SELECTION_BACKGROUND for x, y in SKY)})
            time.sleep(0.4)
        noon = max(shots, key=lambda s: sum(s["sky"]))
        midnight = min(shots, key=lambda s: sum(s["sky"]))
        red, _, blue = noon["sky"]
        self.assertGreater(blue, 180, noon)
        self.assertGreater(blue, red + 50, noon)
        self.assertLess(sum(midnight["sky"]), 150, midnight)
        self.assertGreater(midnight["sky"][2], midnight["sky"][0], midnight)
        # The ground darkens at night but stays in sight, still green.
        self.assertLess(midnight["ground"][1], noon["ground"][1] / 2, (noon, midnight))
        self.assertGreater(midnight["ground"][1], noon["ground"][1] / 6, (noon, midnight))
        self.assertEqual(max(midnight["ground"]), midnight["ground"][1], midnight)
        self.assertFalse(any(s["background"] for s in shots), "the world is drawn over the selection background")

        # The pollers' first passes only record what the server has.
        client.wait_for(r"^\[textures\] sky\.png: cacheada version inicial", timeout=20)
        client.wait_for(r"^\[shaders\] sky: version inicial cacheada$", timeout=20)
        server.admin("replace", harness.solid_png(64, 64, (255, 0, 255, 255)), kind="textures", file="sky.png")
        server.admin("replace", INVERTING_FRAGMENT, kind="shaders", file="sky_fragment.glsl")
        client.wait_for(r"^\[textures\] /tmp/quillmere_textures/sky\.png recargada en OpenGL \(64x64\)$", timeout=15)
        client.wait_for(r"^\[shaders\] recargado en caliente OK$", timeout=25)

        def view(name, points):
            return mean(client.screenshot(os.path.join(self.workdir, name + ".ppm")), points)
        red, green, blue = harness.wait_until(lambda: view("new_sky", SKY),
                                              lambda m: m[0] < 20 and m[1] > 230 and m[2] < 20, interval=0.2)
        self.assertLess(red, 20)
        self.assertGreater(green, 230)
        self.assertLess(blue, 20)

        # Looking straight up shows that sky, straight down the ground, never
        # an empty frame of the clear colour (the magenta horizon of the image).
        centre = [(x, y) for x in range(412, 612, 20) for y in range(284, 484, 20)]
        client.focus()
        for _ in range(8):
            client.xdotool("mousemove_relative", "--", "0", "-300")
            time.sleep(0.05)
        up = harness.wait_until(lambda: view("up", centre), lambda m: m[1] > 230, interval=0.2)
        self.assertGreater(up[1], 230, up)
        for _ in range(16):
            client.xdotool("mousemove_relative", "--", "0", "300")
            time.sleep(0.05)
        down = harness.wait_until(lambda: view("down", centre), lambda m: max(m) == m[1] and m[1] < 200 and m[0] < 200,
                                  interval=0.2)
        self.assertEqual(max(down), down[1], down)  # the grass
        self.assertLess(down[1], 200, down)
        self.assertLess(down[0], 200, down)
        # Holding Up for 3 s from level stops at straight up instead of
        # turning the picture over.
        for _ in range(8):
            client.xdotool("mousemove_relative", "--", "0", "-79")
            time.sleep(0.05)
        client.tap("Up", hold=3.0)
        over = harness.wait_until(lambda: view("over", centre), lambda m: m[1] > 230, interval=0.2)
        self.assertGreater(over[1], 230, over)
        self.assertLessEqual(max(float(line.split(",")[5]) for _, line in server.game_lines()
                                 if line.startswith("P,")), 1.5708)
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
