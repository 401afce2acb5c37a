"""The client starts, draws timed frames and ends cleanly or fatally as it should."""
import os
import re

import harness


class Startup(harness.ClientScenario):

    def test_runs_frames_and_a_close_request_ends_it_with_status_zero(self):
        # A shader the hot reload once downloaded wins over the local file.
        cached = "#version 330 core\nuniform vec4 color;\nout vec4 frag_color;\n" \
                 "void main() { frag_color = color * 0.5; }\n"
        with open("/tmp/quillmere_shaders/ui_fragment.glsl", "w") as f:
            f.write(cached)

        client = self.start_client()
        client.wait_for(r"^\[main\] OUTER LOOP start$")
        frames = client.wait_for(r"^\[main\] frame (\d+), fps=(\d+), chunks=0, players=1, w=1024, h=768$",
                                 count=3, timeout=20)
        numbers = [int(n) for n, _ in frames]
        self.assertEqual(numbers, sorted(numbers))
        self.assertGreater(int(frames[-1][1]), 0)

        client.request_close()
        self.assertEqual(client.wait_exit(timeout=10), 0)

        out = client.stdout()
        order = ["[main] WARNING: atlas dinamico fallo, usando texture.png local",
                 "Modo online: 127.0.0.1:", "[model_loader] init OK, cache_dir=/tmp/quillmere_models",
                 "[main] atlas rebind (id=",
                 # No content server runs here: the game goes on without terrain.
                 "[T14] mesh render FALLÓ — usando voxel render (fallback)", "[main] OUTER LOOP start",
                 "[main] client_enable...", "[main] client_connect 127.0.0.1:", "[main] client_start...",
                 "[main] client_version...", "[main] login()...", "[main] login done", "[main] frame "]
        positions = [out.find(line) for line in order]
        self.assertNotIn(-1, positions, out)
        self.assertEqual(positions, sorted(positions))
        err = client.stderr()
        self.assertIn(f"[shader] ui_fragment.glsl from server cache ({len(cached)} bytes)", err)
        self.assertEqual(len(re.findall(r"glCompileShader OK", err)), 10)
        self.assertNotIn("glLinkProgram failed", err)

    def test_the_game_server_settings_come_from_the_environment(self):
        server = self.start_line_server()
        client = self.start_client({"QUILLMERE_GAME_HOST": "localhost"}, game_server=server)
        client.wait_for(rf"^Modo online: localhost:{server.port}$")
        self.assertEqual(server.wait_for_line(r"^V,"), "V,1")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_missing_local_shader_without_cached_copy_ends_with_status_one(self):
        os.unlink(os.path.join(self.workdir, "shaders", "sky_fragment.glsl"))
        client = self.start_client()
        self.assertEqual(client.wait_exit(timeout=20), 1)
        self.assertIn("fopen shaders/sky_fragment.glsl failed: 2 No such file or directory", client.stderr())
        self.assertNotIn("OUTER LOOP", client.stdout())


if __name__ == "__main__":
    harness.main()
