"""Content within every byte cap that would still cost the client without
bound: a terrain of a million vertices whose indices need 32 bits is drawn
whole, and thirty-two HUD bars of 4000 x 4000 pixels leave the hotbar in
sight and the game at its pace."""
import json
import os
import re
import subprocess
import sys

import harness

WIDE_QUADS = 500  # 4 vertices a quad: 1,000,000 vertices
HOTBAR_FIRST_SLOT = (285, 722)  # the first hotbar icon's middle at 1024 x 768


class HeavyContent(harness.ClientScenario):

    def test_a_terrain_of_a_million_vertices_is_drawn_whole(self):
        server = self.start_devserver()
        terrain = os.path.join(server.content_dir, "world", "terrain.glb")
        subprocess.run([sys.executable, os.path.join(harness.REPO, "tools", "gen_models.py"), "--wide-terrain",
                        str(WIDE_QUADS), terrain], check=True)
        client = self.start_game(server, "vera")
        loaded = re.search(r"^\[model_loader\] terrain cargado \(meshes=(\d+),", client.stdout(), re.MULTILINE)
        self.assertIsNotNone(loaded, client.stdout())
        # Pieces of at most 65,535 vertices: sixteen for a million.
        self.assertEqual(int(loaded.group(1)), 16)
        client.wait_for(r"^\[main\] frame ", count=3)
        image = client.screenshot(os.path.join(self.workdir, "wide_terrain.ppm"))
        # The checkered green ground fills the lower half out to the horizon.
        ground = [harness.pixel(image, x, y) for x in range(40, 1000, 40) for y in range(400, 740, 20)]
        green = [p for p in ground if p[1] > p[0] + 20 and p[1] > p[2] + 20]
        self.assertGreater(len(green), len(ground) * 0.9, ground[:10])
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_thirty_two_bars_of_4000_pixels_leave_the_hotbar_and_the_frames(self):  # alone: frame rates under heavy HUD bars
        game = self.start_line_server(greeting="I,0,4,9\n" + "".join(f"H,bar{i},1.0\n" for i in range(32)))
        accounts = self.start_devserver(game=False)
        bars = [{"id": f"bar{i}", "type": "bar", "x": 0.5, "y": 0.5, "width": 4000, "height": 4000,
                 "color": [0.9, 0.1, 0.9]} for i in range(32)]
        with open(os.path.join(accounts.content_dir, "hud", "manifest.json"), "w") as f:
            json.dump({"hud_enabled": True, "elements": bars}, f)
        client = self.start_game(accounts, "bea", game_port=game.port)

        def magenta(p):
            return p[0] > 150 and p[2] > 150 and p[1] < 80

        def bar_cells(image):
            return sum(magenta(harness.pixel(image, x, y)) for x in range(8, 1024, 16) for y in range(8, 768, 16))
        image = harness.wait_until(lambda: client.screenshot(os.path.join(self.workdir, "bars.ppm")), bar_cells,
                                   interval=0.2)
        # Three whole seconds with the bars drawn, past the session's first two
        # lines (its first second still loads the HUD and the models).
        seen = max(len(client.wait_for(r"^\[main\] frame ")), 2)
        client.wait_for(r"^\[main\] frame ", count=seen + 3, timeout=10)
        rates = [int(r) for r in re.findall(r"^\[main\] frame \d+, fps=(\d+)", client.stdout(), re.MULTILINE)]
        self.assertGreaterEqual(min(rates[-3:]), 50, rates)
        # Filled, on top of one another, they cover at most a quarter of the
        # window, and the first hotbar slot's icon shows.
        self.assertGreater(bar_cells(image), 0)
        self.assertLessEqual(bar_cells(image), 64 * 48 // 4)
        self.assertFalse(magenta(harness.pixel(image, *HOTBAR_FIRST_SLOT)))
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

if __name__ == "__main__":
    harness.main()
