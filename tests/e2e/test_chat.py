"""Talking and seeing who is there: lines sent are recalled with Up and Down
(the unsent one is never lost), the chat log scrolls back with Page Up, the
player-list key shows who is on the server while held, and the chat log says
who joins and who leaves."""
import os
import time

import harness

# The chat log's lines at 1024 x 768: left of the middle, above the hotbar.
CHAT_AREA = (0, 430, 560, 640)
NEWEST_LINE = (0, 640, 560, 662)  # the newest line shown, above the typed one
MIDDLE = (362, 334, 662, 434)  # where the player list's title and first names are


def region(image, box):
    x0, y0, x1, y1 = box
    return [harness.pixel(image, x, y) for y in range(y0, y1) for x in range(x0, x1)]


def differing(a, b):
    return sum(1 for p, q in zip(a, b) if p != q)


class Chat(harness.ClientScenario):

    def said(self, server):
        return [line for line in server.received() if line.startswith("T,")]

    def shot(self, client, name):
        time.sleep(0.4)
        return client.screenshot(os.path.join(self.workdir, name + ".ppm"))

    def test_recall_scroll_back_who_is_there_and_who_comes_and_goes(self):
        server = self.start_line_server()
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "charla", game_port=server.port)
        server.wait_for_line(r"^A,")
        client.focus()

        # Up and Down recall what was sent; past the newest, the unsent line is back.
        client.xdotool("type", "--delay", "50", "tprimera")
        client.xdotool("key", "Return")
        harness.wait_until(lambda: self.said(server), lambda s: len(s) == 1, timeout=5)
        client.xdotool("type", "--delay", "50", "tsin enviar")
        client.xdotool("key", "Up", "Down", "Return")
        harness.wait_until(lambda: self.said(server), lambda s: len(s) == 2, timeout=5)
        client.xdotool("type", "--delay", "50", "t")
        client.xdotool("key", "--delay", "50", "Up", "Up", "Return")
        harness.wait_until(lambda: self.said(server), lambda s: len(s) == 3, timeout=5)
        self.assertEqual(self.said(server), ["T,primera", "T,sin enviar", "T,primera"])

        # Two players named by the server join; one of them leaves.
        server.send("P,5,3.00,50.00,9.00,3.14,0.00\nN,5,zoe\nP,6,-3.00,50.00,9.00,3.14,0.00\nN,6,Bruno\n")
        client.wait_for(r"^\[players\] zoe se ha unido$", timeout=5)
        client.wait_for(r"^\[players\] Bruno se ha unido$", timeout=5)

        # Held, the list key shows who is there; let go, the list is gone.
        client.xdotool("keydown", "l")
        listed = self.shot(client, "player_list")
        client.xdotool("keyup", "l")
        unlisted = self.shot(client, "no_player_list")
        dark = [sum(1 for p in region(image, MIDDLE) if max(p) < 60) for image in (listed, unlisted)]
        self.assertGreater(dark[0], 20000, dark)
        self.assertLess(dark[1], 2000, dark)

        # F4 draws each player's box in yellow lines.
        def yellow(image):
            return sum(1 for p in region(image, (0, 150, 1024, 600)) if p[0] > 200 and p[1] > 180 and p[2] < 110)
        client.xdotool("key", "F4")
        boxed = self.shot(client, "hitboxes")
        client.xdotool("key", "F4")
        self.assertGreater(yellow(boxed), 100)
        self.assertLess(yellow(self.shot(client, "no_hitboxes")), 20)

        server.send("D,6\n")
        client.wait_for(r"^\[players\] Bruno se ha ido$", timeout=5)
        self.assertNotIn("[chat] Bruno se ha", client.stdout())

        # Thirty lines arrive; with the chat line open, Page Up shows older ones.
        server.send("".join(f"T,linea {i:02d} de la conversacion\n" for i in range(1, 30)) +
                    "T,y la ultima, mucho mas larga que todas las anteriores\n")
        client.wait_for(r"^\[chat\] y la ultima, ", timeout=5)
        client.xdotool("type", "t")
        newest = self.shot(client, "chat_newest")
        client.xdotool("key", "Prior")
        older = self.shot(client, "chat_older")
        self.assertGreater(differing(region(newest, CHAT_AREA), region(older, CHAT_AREA)), 2000)
        self.assertGreater(differing(region(newest, NEWEST_LINE), region(older, NEWEST_LINE)), 500)
        # Enter sends nothing (the line is empty) and goes back to the newest.
        client.xdotool("key", "Return")
        client.xdotool("type", "t")
        again = self.shot(client, "chat_again")
        self.assertLess(differing(region(newest, CHAT_AREA), region(again, CHAT_AREA)), 200)
        self.assertEqual(len(self.said(server)), 3)

        client.xdotool("key", "Escape")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
