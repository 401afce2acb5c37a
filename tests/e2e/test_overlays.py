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


class Overlays(harness.ClientScenario):

    def screenshot(self, client, name):
        time.sleep(0.4)
        return client.screenshot(os.path.join(self.workdir, name + ".ppm"))

    def test_bars_backpack_fps_and_menu(self):
        game = self.start_line_server(greeting=GREETING)
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "ines", game_port=game.port)
        client.wait_for(r"^\[hud\] thread de polling arrancado")

        full = self.screenshot(client, "full")
        self.assertTrue(reddish(harness.pixel(full, HEALTH_EMPTY_AT_QUARTER, HEALTH_Y)))
        game.send("H,health,0.25\n")
        quarter = self.screenshot(client, "quarter")
        self.assertTrue(reddish(harness.pixel(quarter, HEALTH_FILLED_AT_QUARTER, HEALTH_Y)))
        self.assertFalse(reddish(harness.pixel(quarter, HEALTH_EMPTY_AT_QUARTER, HEALTH_Y)))

        # Backpack: slot 9 (a stone cube) is the grid's first cell, slot 10 a plant.
        # At 1024 x 768 the cells are 48 pixels every 52 on the hotbar's columns,
        # which end 8 pixels before the inset's border (x 733): from x 261; the
        # top row spans y 232..280 from the top.
        closed = self.screenshot(client, "closed")
        client.tap("e")
        opened = self.screenshot(client, "opened")
        first_cell = (261 + 24, 232 + 24)
        second_cell = (261 + 52 + 24, 232 + 24)
        for cell in (first_cell, second_cell):
            changed = sum(1 for x in range(cell[0] - 20, cell[0] + 20) for y in range(cell[1] - 20, cell[1] + 20)
                          if harness.pixel(opened, x, y) != harness.pixel(closed, x, y))
            self.assertGreater(changed, 40, f"no icon at {cell}")
        client.tap("e")

        client.tap("F3")
        fps = self.screenshot(client, "fps")
        green = sum(1 for x in range(10, 110) for y in range(10, 32)
                    if harness.pixel(fps, x, y)[1] > 200 and harness.pixel(fps, x, y)[0] < 60)
        self.assertGreater(green, 30, "no FPS text")

        client.tap("Escape")
        menu = self.screenshot(client, "menu")
        white = sum(1 for x in range(412, 612) for y in range(256, 316) if min(harness.pixel(menu, x, y)) > 220)
        self.assertGreater(white, 100, "no MENU text")
        sky = sum(1 for x in range(300, 720) for y in range(384, 408)
                  if harness.pixel(menu, x, y)[2] > 200 and harness.pixel(menu, x, y)[0] < 140)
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
        shot = self.screenshot(client, "disabled")
        self.assertFalse(reddish(harness.pixel(shot, HEALTH_EMPTY_AT_QUARTER, HEALTH_Y)))
        hotbar = [harness.pixel(shot, x, 722) for x in range(270, 760, 10)]
        self.assertFalse(any(min(p) > 150 for p in hotbar), "hotbar frames drawn with the HUD off")
        green = sum(1 for x in range(10, 110) for y in range(10, 32)
                    if harness.pixel(shot, x, y)[1] > 200 and harness.pixel(shot, x, y)[0] < 60)
        self.assertGreater(green, 30, "no FPS text")

        # The typed chat line is drawn with the HUD off too, bottom left.
        client.xdotool("type", "--delay", "40", "tsin hud")
        typing = self.screenshot(client, "typing")
        light = sum(1 for x in range(10, 300) for y in range(600, 690)
                    if harness.pixel(typing, x, y) == (245, 245, 245) and harness.pixel(shot, x, y) != (245, 245, 245))
        self.assertGreater(light, 30, "no typed chat line")
        client.xdotool("key", "Return")

        # The pollers sleep for seconds between polls; the close does not wait for them.
        client.wait_for(r"^\[main\] frame ", count=len(client.wait_for(r"^\[main\] frame ")) + 2)
        started = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertLess(time.monotonic() - started, 1.5)


if __name__ == "__main__":
    harness.main()
