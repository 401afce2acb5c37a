"""Names as the server sends them: Tab completes them in the chat line,
their accented letters show in the name tags, the player list and the join
notices, the list holds everyone there is, and a long line being typed keeps
its end in view."""
import os
import time

import harness

TAG_TEXT = (245, 245, 245)


def region(image, box):
    x0, y0, x1, y1 = box
    return [harness.pixel(image, x, y) for y in range(y0, y1) for x in range(x0, x1)]


def differing(a, b, box):
    """Pixels of `box` where a text in one picture is not in the other: a
    text fading out behind the list's panel, or the world's slow changes, are
    far below the step."""
    return sum(1 for p, q in zip(region(a, box), region(b, box)) if sum(abs(x - y) for x, y in zip(p, q)) > 200)


def tag_text(image, box):
    """Where the name tags' light text is."""
    x0, y0, x1, y1 = box
    return {(x, y) for y in range(y0, y1) for x in range(x0, x1) if harness.pixel(image, x, y) == TAG_TEXT}


class Names(harness.ClientScenario):

    def shot(self, client, name):
        time.sleep(0.4)
        return client.screenshot(os.path.join(self.workdir, name + ".ppm"))

    def applied(self, server, client):
        """Waits until the client has taken every line sent before, and has drawn since."""
        self.marks = getattr(self, "marks", 0) + 1
        server.send(f"T,marca {self.marks}\n")
        client.wait_for(rf"^\[chat\] marca {self.marks}$", timeout=10)

    def play(self, options=""):
        if options:
            folder = os.path.join(self.workdir, "client-home", ".config", "quillmere")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "options.txt"), "w") as f:
                f.write(options)
        server = self.start_line_server()
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "charla", game_port=server.port)
        server.wait_for_line(r"^A,")
        client.focus()
        return server, client

    def test_tab_completes_names_and_accented_names_show_in_tags_list_and_notices(self):
        server, client = self.play()
        # One player stands in view, the other behind.
        server.send("P,5,3.00,50.00,9.00,3.14,0.00\nN,5,\u00d1and\u00fa_G\u00fcell\n"
                    "P,6,-30.00,50.00,-40.00,0.00,0.00\nN,6,lucas\n")
        client.wait_for("^\\[players\\] \u00d1and\u00fa_G\u00fcell se ha unido$", timeout=5)
        client.wait_for(r"^\[players\] lucas se ha unido$", timeout=5)
        notice = self.shot(client, "join_notice")

        # The list's order: charla, lucas, Lucia; "lu" and Tab, Tab is the second.
        server.send("N,5,Lucia\n")
        client.xdotool("type", "--delay", "50", "tlu")
        client.xdotool("key", "--delay", "50", "Tab", "Tab", "Return")
        self.assertEqual(server.wait_for_line(r"^T,"), "T,Lucia: ")
        client.xdotool("type", "--delay", "50", "tLUCAS")
        client.xdotool("key", "--delay", "50", "Tab", "Return")
        harness.wait_until(lambda: [l for l in server.received() if l.startswith("T,")], lambda s: len(s) == 2)
        client.xdotool("type", "--delay", "50", "thola xy")
        client.xdotool("key", "--delay", "50", "Tab", "Return")
        harness.wait_until(lambda: [l for l in server.received() if l.startswith("T,")], lambda s: len(s) == 3)
        self.assertEqual([l for l in server.received() if l.startswith("T,")],
                         ["T,Lucia: ", "T,lucas: ", "T,hola xy"])

        # The same name plain, accented and with a mark where the accent is.
        tags, lists = {}, {}
        for name in ("Munoz", "Mu\u00f1oz", "Mu?oz", "Mu\u20acoz"):
            server.send(f"N,5,{name}\n")
            self.applied(server, client)
            tags[name] = self.shot(client, "tag_" + name)
            client.xdotool("keydown", "l")
            lists[name] = self.shot(client, "list_" + name)
            client.xdotool("keyup", "l")
        width, height, _ = tags["Munoz"]
        world = (0, 100, width, height // 2 + 60)  # above the chat log
        middle = (width // 2 - 150, height // 2 - 100, width // 2 + 150, height // 2 + 100)
        plain, accented, marked = (tag_text(tags[n], world) for n in ("Munoz", "Mu\u00f1oz", "Mu?oz"))
        self.assertGreater(len(plain), 20, "no name tag")
        self.assertGreater(len(plain ^ accented), 5, "the tag draws \u00f1 as n")
        self.assertGreater(len(marked ^ accented), 5, "the tag draws \u00f1 as a mark")
        self.assertEqual(tag_text(tags["Mu\u20acoz"], world), marked, "a character the font lacks is not one mark")
        self.assertGreater(differing(lists["Munoz"], lists["Mu\u00f1oz"], middle), 5, "the list draws \u00f1 as n")
        self.assertGreater(differing(lists["Mu?oz"], lists["Mu\u00f1oz"], middle), 5, "the list draws \u00f1 as a mark")
        self.assertLess(differing(lists["Mu?oz"], lists["Mu\u20acoz"], middle), 5)
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_the_list_holds_all_128_players_at_800_by_600_and_a_long_typed_line_shows_its_end(self):
        server, client = self.play("window_width = 800\nwindow_height = 600\n")
        names = [f"Jugador_con_un_nombre_largo_{i:03d}" for i in range(1, 128)]
        self.assertEqual({len(n) for n in names}, {31})
        server.send("".join(f"P,{i + 10},0.00,50.00,-60.00,0.00,0.00\nN,{i + 10},{name}\n"
                            for i, name in enumerate(names)))
        client.wait_for(r"^\[main\] frame \d+, fps=\d+, chunks=0, players=128,", timeout=10)

        # Held, the list's pages turn with the wheel, round to the first again.
        client.xdotool("keydown", "l")
        first = self.shot(client, "list_page_1")
        width, height, _ = first
        panel = (width // 8, height // 12, width * 7 // 8, height * 23 // 25)
        self.assertEqual(first[:2], (800, 600))
        pages = [first]
        for turn in range(2, 12):
            client.xdotool("click", "5")
            page = self.shot(client, f"list_page_{turn}")
            if differing(page, first, panel) < 20:
                break
            pages.append(page)
        else:
            self.fail("the pages never came round")
        # The last player, renamed, changes the last page and no other.
        server.send(f"N,{127 + 9},Jugador_con_un_nombre_largo_zzz\n")
        self.applied(server, client)
        changed = []
        for i, before in enumerate(pages):
            if i:
                client.xdotool("click", "5")
            changed.append(differing(before, self.shot(client, f"renamed_page_{i + 1}"), panel))
        client.xdotool("keyup", "l")
        self.assertEqual([c > 20 for c in changed], [False] * (len(pages) - 1) + [True], changed)

        # A line of 255 characters being typed shows its end, and each new one.
        client.xdotool("type", "--delay", "8", "t" + "abcdefghij" * 25 + "abcd")
        typed = self.shot(client, "typed_254")
        client.xdotool("type", "W")
        longer = self.shot(client, "typed_255")
        line_band = (width // 2, height * 3 // 5, width, height * 9 // 10)
        self.assertGreater(differing(typed, longer, line_band), 20, "the line's end is out of view")
        client.xdotool("key", "Escape", "Escape")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
