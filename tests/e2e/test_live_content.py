"""Content that changes on the server while the game runs: shaders and
textures are swapped in without a restart, a broken shader never replaces the
running one, and the intro tells when the content server cannot be reached."""
import os
import re
import time

import harness

BROKEN_FRAGMENT = b"#version 330 core\nout vec4 frag_color;\nvoid main() { frag_color = vec4(1.0) }\n"
HOTBAR_FIRST_SLOT = (285, 722)  # the first hotbar icon's middle at 1024 x 768


class LiveContent(harness.ClientScenario):

    def test_shaders_and_textures_are_swapped_in_while_the_game_runs(self):  # alone: a looping shader's longest frame
        server = self.start_devserver()
        client = self.start_game(server, "hugo", env={"QUILLMERE_FRAME_TIMES": "1", **harness.FAST_POLLS})
        # The pollers' first pass only records what the server has.
        client.wait_for(r"^\[shaders\] block: ", timeout=20)

        server.admin("bump", kind="shaders", name="block")
        client.wait_for(r"^\[shaders\] block: marcado para hot-reload$", timeout=25)
        client.wait_for(r"^\[shaders\] recargado en caliente OK$", timeout=5)

        server.admin("replace", BROKEN_FRAGMENT, kind="shaders", file="block_fragment.glsl")
        client.wait_for(r"^\[shaders\] fallo link, se mantiene el shader anterior$", timeout=25, stream="stderr")
        frames = len(client.wait_for(r"^\[main\] frame "))
        client.wait_for(r"^\[main\] frame ", count=frames + 2, timeout=10)  # still drawing

        # A source of a megabyte, thousands of statements, is refused before
        # it could hold the render thread for a minute of compiling.
        server.admin("replace", harness.huge_fragment(), kind="shaders", file="block_fragment.glsl")
        client.wait_for(r"^\[shaders\] block_fragment\.glsl: \d+ bytes, mas de 64 KiB, rechazado$", timeout=25,
                        stream="stderr")
        frames = len(client.wait_for(r"^\[main\] frame "))
        client.wait_for(r"^\[main\] frame ", count=frames + 2, timeout=10)

        # A pair that builds but holds every frame: on probation, its slow
        # frames give the previous program back within seconds, and the
        # cache never holds it.
        with open(os.path.join(harness.REPO, "shaders", "block_fragment.glsl"), "rb") as f:
            fragment = f.read()
        server.admin("replace", harness.looping_fragment(), kind="shaders", file="block_fragment.glsl")
        client.wait_for(r"^\[shaders\] recargado en caliente OK$", count=2, timeout=30)
        client.wait_for(r"^\[shaders\] block: demasiado lento, se mantiene el anterior$", timeout=15, stream="stderr")
        reverted = len(client.stdout())
        client.wait_for(r"^\[main\] frame ", count=len(client.wait_for(r"^\[main\] frame ")) + 3, timeout=10)
        rates = [int(f) for f in re.findall(r"^\[main\] frame \d+, fps=(\d+)", client.stdout()[reverted:], re.M)]
        self.assertGreaterEqual(rates[-1], 30, rates)
        with open("/tmp/quillmere_shaders/block_fragment.glsl", "rb") as f:
            self.assertNotIn(b"spin", f.read())

        # The same loop in the sky, behind half the window, would hold a whole
        # frame for seconds: the pair's first frames draw a centred part of
        # the window growing each frame, and it is put back before a frame takes
        # a second.
        since = len(client.stdout())
        server.admin("replace", harness.looping_fragment("sky"), kind="shaders", file="sky_fragment.glsl")
        client.wait_for(r"^\[shaders\] sky: demasiado lento, se mantiene el anterior$", timeout=30, stream="stderr")
        client.wait_for(r"^\[frames\] mas larga: ", count=len(client.wait_for(r"^\[frames\] mas larga: ")) + 2)
        longest = [float(ms) for ms in re.findall(r"^\[frames\] mas larga: ([\d.]+) ms", client.stdout()[since:], re.M)]
        self.assertLess(max(longest), 1000, longest)

        magenta = harness.solid_png(256, 256, (255, 0, 255, 255))
        server.admin("replace", magenta, kind="textures", file="texture.png")
        client.wait_for(r"^\[textures\] /tmp/quillmere_textures/texture\.png recargada en OpenGL \(256x256\)$",
                        timeout=15)
        time.sleep(0.3)
        image = client.screenshot(os.path.join(self.workdir, "magenta.ppm"))
        r, g, b = harness.pixel(image, *HOTBAR_FIRST_SLOT)
        self.assertGreater(r, 100)
        self.assertLess(g, 40)
        self.assertGreater(b, 100)
        # Nothing of what arrived holds the close.
        closing = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertLess(time.monotonic() - closing, 1.0)

        # Neither the broken nor the slow pair was kept: the next start links
        # every program from the pair that passed, and the slow pair, still on
        # the server, is tried on probation again and put back, never cached.
        again = self.start_game(server, "hugo2", name="again", env=harness.FAST_POLLS)
        again.wait_for(r"^\[shaders\] block: demasiado lento, se mantiene el anterior$", timeout=30, stream="stderr")
        again.request_close()
        self.assertEqual(again.wait_exit(), 0)
        errors = again.stderr()
        self.assertEqual(errors.count("glLinkProgram failed:"), errors.count("[shaders] fallo link"), errors)
        self.assertIn(f"[shader] block_fragment.glsl from server cache ({len(fragment)} bytes)", errors)
        self.assertNotIn("la copia en cache es demasiado lenta", errors)
        with open("/tmp/quillmere_shaders/block_fragment.glsl", "rb") as f:
            self.assertNotIn(b"spin", f.read())

    def test_without_the_content_server_the_intro_gives_up_at_twelve_seconds(self):
        client = self.start_client(content_url="http://127.0.0.1:9")
        client.wait_for(r"^\[intro\] no hay conexion a internet despues de 8s$", timeout=15, stream="stderr")
        client.wait_for(r"^\[intro\] break MAX_S: elapsed=12\.\ds, has_internet=0$", timeout=10)
        client.wait_for(r"^\[intro\] terminada \(12\.\ds, internet=NO\)$", timeout=5)
        client.wait_for(r"^\[login\] run_login_screen called$", timeout=5)
        self.assertNotIn("mostrando pantalla de carga", client.stdout())
        client.request_close()
        self.assertEqual(client.wait_exit(), 255)


if __name__ == "__main__":
    harness.main()
