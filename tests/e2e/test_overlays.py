"""The overlays over the world: the server-defined bars follow the game
server's values, the backpack shows the inventory, F3 shows the frame rate and
Escape the menu."""
import os
import time

import harness

# The HUD manifest's health bar: centre x 0.125, y 0.08 of 1024 x 768, 220 x 18.
HEALTH_Y = 768 - round(0.08 * 768)
HEALTH_FILLED_AT_QUARTER = 18 + 40
HEALTH_EMPTY_AT_QUARTER = 18 + 200
GREETING = "U,7,0,52,0,0,0\nI,9,3,5\nI,10,17,2\nI,0,4,9\nH,health,1.0\n"


def reddish(p):
    return p[0] > 150 and p[1] < 80 and p[2] < 80


def health_shown(image, x):
    return reddish(harness.pixel(image, x, HEALTH_Y))


def icon_pixels(closed, opened, cell):
    return sum(1 for x in range(cell[0] - 20, cell[0] + 20) for y in range(cell[1] - 20, cell[1] + 20)
               if harness.pixel(opened, x, y) != harness.pixel(closed, x, y))


def fps_text_pixels(image):
    return sum(1 for x in range(10, 110) for y in range(10, 32)
               if harness.pixel(image, x, y)[1] > 200 and harness.pixel(image, x, y)[0] < 60)


def menu_text_pixels(image):
    """The MENU title's white pixels and the 'ESC: Cerrar menu' line's sky blue ones."""
    white = sum(1 for x in range(412, 612) for y in range(256, 316) if min(harness.pixel(image, x, y)) > 220)
    sky = sum(1 for x in range(300, 720) for y in range(384, 408)
              if harness.pixel(image, x, y)[2] > 200 and harness.pixel(image, x, y)[0] < 140)
    return white, sky


class Overlays(harness.ClientScenario):

    def screenshot(self, client, name, until=lambda image: True):
        """The window's picture once `until` holds for it (the last one taken when it never does)."""
        return harness.wait_until(lambda: client.screenshot(os.path.join(self.workdir, name + ".ppm")), until,
                                  interval=0.2)

    def test_bars_backpack_fps_and_menu(self):
        game = self.start_line_server(greeting=GREETING)
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "ines", game_port=game.port)
        client.wait_for(r"^\[hud\] thread de polling arrancado")

        full = self.screenshot(client, "full", lambda i: health_shown(i, HEALTH_EMPTY_AT_QUARTER))
        self.assertTrue(health_shown(full, HEALTH_EMPTY_AT_QUARTER))
        game.send("H,health,0.25\n")
        quarter = self.screenshot(client, "quarter", lambda i: health_shown(i, HEALTH_FILLED_AT_QUARTER)
                                  and not health_shown(i, HEALTH_EMPTY_AT_QUARTER))
        self.assertTrue(health_shown(quarter, HEALTH_FILLED_AT_QUARTER))
        self.assertFalse(health_shown(quarter, HEALTH_EMPTY_AT_QUARTER))

        # Backpack: slot 9 (a stone cube) is the grid's first cell, slot 10 a plant.
        # At 1024 x 768 the cells are 48 pixels every 52 on the hotbar's columns,
        # which end 8 pixels before the inset's border (x 733): from x 261; the
        # top row spans y 232..280 from the top.
        closed = self.screenshot(client, "closed")
        client.tap("e")
        cells = [(261 + 24, 232 + 24), (261 + 52 + 24, 232 + 24)]
        opened = self.screenshot(client, "opened", lambda i: all(icon_pixels(closed, i, c) > 40 for c in cells))
        for cell in cells:
            self.assertGreater(icon_pixels(closed, opened, cell), 40, f"no icon at {cell}")
        client.tap("e")

        client.tap("F3")
        fps = self.screenshot(client, "fps", lambda i: fps_text_pixels(i) > 30)
        self.assertGreater(fps_text_pixels(fps), 30, "no FPS text")

        client.tap("Escape")
        enough = (100, 30)
        menu = self.screenshot(client, "menu", lambda i: all(n > e for n, e in zip(menu_text_pixels(i), enough)))
        white, sky = menu_text_pixels(menu)
        self.assertGreater(white, 100, "no MENU text")
        self.assertGreater(sky, 30, "no 'ESC: Cerrar menu' line")
        self.assertIsNone(client.proc.poll(), "Escape closed the window")

        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_disabled_hud_leaves_the_fps_text_and_the_chat_and_closing_is_prompt(self):
        content = os.path.join(self.workdir, "content")
        harness.ensure_generated_content()
        import shutil
        shutil.copytree(harness.CONTENT_SOURCE, content, ignore=shutil.ignore_patterns(".generate.lock"))
        manifest = os.path.join(content, "hud", "manifest.json")
        with open(manifest) as f:
            text = f.read().replace('"hud_enabled": true', '"hud_enabled": false')
        with open(manifest, "w") as f:
            f.write(text)
        server = self.start_devserver(content_dir=content)
        client = self.start_game(server, "olga")
        client.tap("F3")
        shot = self.screenshot(client, "disabled", lambda i: fps_text_pixels(i) > 30)
        self.assertFalse(health_shown(shot, HEALTH_EMPTY_AT_QUARTER))
        hotbar = [harness.pixel(shot, x, 722) for x in range(270, 760, 10)]
        self.assertFalse(any(min(p) > 150 for p in hotbar), "hotbar frames drawn with the HUD off")
        self.assertGreater(fps_text_pixels(shot), 30, "no FPS text")

        # The typed chat line is drawn with the HUD off too, bottom left.
        client.xdotool("type", "--delay", "40", "tsin hud")

        def typed_line_pixels(typing):
            return sum(1 for x in range(10, 300) for y in range(600, 690)
                       if harness.pixel(typing, x, y) == (245, 245, 245) and harness.pixel(shot, x, y) != (245, 245, 245))
        typing = self.screenshot(client, "typing", lambda i: typed_line_pixels(i) > 30)
        self.assertGreater(typed_line_pixels(typing), 30, "no typed chat line")
        client.xdotool("key", "Return")

        # The pollers sleep for seconds between polls; the close does not wait for them.
        client.wait_for(r"^\[main\] frame ", count=len(client.wait_for(r"^\[main\] frame ")) + 2)
        started = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertLess(time.monotonic() - started, 1.5)


if __name__ == "__main__":
    harness.main()
