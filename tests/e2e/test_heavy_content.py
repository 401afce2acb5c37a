"""Content within every byte cap that would still cost the client without
bound: a terrain of a million vertices whose indices need 32 bits is drawn
whole, and the game keeps its pace."""
import os
import re
import subprocess
import sys

import harness

WIDE_QUADS = 500  # 4 vertices a quad: 1,000,000 vertices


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


if __name__ == "__main__":
    harness.main()
