"""Playing with a game controller. The machines have none, so the client is
given an SDL virtual one (tests/e2e/virtual_pad.c), plugged in and out while
it plays: the D-pad and A choose the class, its left stick walks, its right
stick looks, A jumps, Start and the D-pad drive the menu, and a pad pulled
out while held lets go."""
import os
import time

import harness
from test_overlays import menu_text_pixels
from test_play import poses

# SDL's game controller buttons and axes.
A, B, START, DPAD_DOWN, DPAD_RIGHT = 0, 1, 6, 12, 14
LEFT_Y, RIGHT_X = 1, 2
STANDING = 50.0


class Gamepad(harness.ClientScenario):

    def test_a_pad_chooses_the_class_plays_drives_the_menus_and_lets_go_when_pulled_out(self):
        fifo = os.path.join(self.workdir, "pad")
        os.mkfifo(fifo)
        game = self.start_line_server()
        accounts = self.start_devserver(game=False)
        token = accounts.create_account("paula")
        harness.write_session(os.path.join(self.workdir, "client-home"), token, "paula")
        client = self.start_client(env={"LD_PRELOAD": harness.VIRTUAL_PAD, "QUILLMERE_TEST_PAD": fifo},
                                   content_url=accounts.content_url, game_port=game.port, skip_intro=True)
        client.wait_for(r"^\[char_select\] starting$", timeout=40)
        pad = open(fifo, "w", buffering=1)
        self.addCleanup(pad.close)

        def send(*lines):
            for line in lines:
                pad.write(line + "\n")
            time.sleep(0.1)

        def push(button, until=None):
            """Presses and releases a button, then waits until `until` holds."""
            send(f"button {button} 1", f"button {button} 0")
            if until:
                harness.wait_until(until, timeout=10, interval=0.1)

        def last_pose():
            return poses(game.received())[-1]

        def still():
            count = harness.wait_until_steady(lambda: len(poses(game.received())))
            time.sleep(0.7)
            return len(poses(game.received())) == count

        # Plugged in at the class screen, the pad picks the next class and plays it.
        client.focus()
        send("attach Mando de prueba")
        push(DPAD_RIGHT)
        push(A, lambda: "[char_select] clase elegida: Mago " in client.stdout())
        client.wait_for(r"^\[char_select\] clase elegida: Mago ", timeout=10)
        client.wait_for(r"^\[main\] OUTER LOOP start$", timeout=30)
        standing = harness.wait_until(lambda: poses(game.received()),
                                      lambda p: p and abs(p[-1][1] - STANDING) < 0.005)[-1]

        # The left stick pushed ahead walks along +z; within the dead zone it rests.
        send(f"axis {LEFT_Y} -32767")
        walked = harness.wait_until(last_pose, lambda p: p[2] - standing[2] > 2.0)
        self.assertGreater(walked[2] - standing[2], 2.0)
        self.assertAlmostEqual(walked[0], standing[0], places=1)
        send(f"axis {LEFT_Y} -3000")
        self.assertTrue(still(), "a stick within the dead zone still walks")

        # The right stick turns the view.
        before = last_pose()
        send(f"axis {RIGHT_X} 32767")
        turned = harness.wait_until(last_pose, lambda p: abs(p[3] - before[3]) > 0.3)
        send(f"axis {RIGHT_X} 0")
        self.assertGreater(abs(turned[3] - before[3]), 0.3, "the right stick did not turn the view")

        # A jumps.
        landed = len(poses(game.received()))

        def highest():
            return max((p[1] for p in poses(game.received())[landed:]), default=STANDING)
        push(A, lambda: highest() > STANDING + 0.3)
        self.assertGreater(highest(), STANDING + 0.3, "A did not jump")

        # Start opens the menu and B closes it.
        def menu_title():
            return menu_text_pixels(client.screenshot(os.path.join(self.workdir, "menu.ppm")))[0]

        def options_shown():
            """The options panel's bluish grey, right of its buttons, where the game shows through the menu."""
            r, g, b = harness.pixel(client.screenshot(os.path.join(self.workdir, "options.ppm")), 965, 640)
            return b > g + 5
        push(START, lambda: menu_title() > 100)
        self.assertGreater(menu_title(), 100, "Start did not open the menu")
        push(B, lambda: menu_title() < 20)
        self.assertLess(menu_title(), 20, "B did not close the menu")

        # Pulled out while its stick is pushed, the pad lets go: the walk stops.
        send(f"axis {LEFT_Y} -32767")
        harness.wait_until(last_pose, lambda p: p[2] - walked[2] > 1.0)
        send("detach")
        client.wait_for(r"^\[pad\] Mando desconectado$", timeout=10)
        self.assertTrue(still(), "the pad walks on after it was pulled out")

        # Plugged in again, it drives the menu and the options screen: Start,
        # down to "Opciones", A; down past the six sliders to the mouse's
        # inversion, A flips it; B back to the menu, down to "Salir del juego", A.
        send("attach Mando de prueba")
        client.wait_for(r"^\[pad\] Mando conectado: Mando de prueba$", timeout=10)
        push(START, lambda: menu_title() > 100)
        push(DPAD_DOWN)
        push(A, options_shown)
        for _ in range(6):
            push(DPAD_DOWN)
        options = os.path.join(client.home, ".config", "quillmere", "options.txt")

        def saved():
            if not os.path.exists(options):
                return False
            with open(options) as f:
                return "invert_mouse_y = 1\n" in f.read()
        push(A, saved)
        self.assertTrue(saved(), "A on the options screen did not flip the focused switch")
        push(B, lambda: menu_title() > 100)
        push(DPAD_DOWN)
        send(f"button {A} 1")
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
