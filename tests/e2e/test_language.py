"""The language the player reads: the same session (the login form, the
class screen, a notice in the chat, the options screen) with an English
desktop, a Spanish one, and a Spanish one whose options file asks for
English. The screens are in the language chosen, and the console log is the
same in every language. No locale of either language is generated here:
the client needs none."""
import os
import re
import time

import harness

# 1024 x 768: the login form's subtitle ("Iniciar Sesion") and its buttons,
# the class screen's title, the chat's newest line above the hotbar, the
# menu's title, and the options screen's title and left column of labels. Each is (left, top,
# right, bottom), and its text's colour.
LOGIN_SUBTITLE = ((0, 178, 1024, 202), (180, 180, 200))
LOGIN_BUTTONS = ((204, 456, 820, 506), (245, 245, 245))
CLASS_TITLE = ((0, 30, 1024, 62), (245, 245, 245))
OPTIONS_TITLE = ((76, 74, 400, 110), (235, 235, 240))
OPTIONS_LABELS = ((76, 142, 300, 520), (235, 235, 240))
CHAT_LINE = ((10, 560, 600, 690), (245, 245, 245))
MENU_TITLE = ((0, 256, 1024, 316), (245, 245, 245))
LANGUAGE_BUTTON = (377, 595)
OPTIONS_BUTTON = (512, 496)
SPANISH_SHELL = {"LANG": "es_ES.UTF-8", "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": ""}
ENGLISH_SHELL = {"LANG": "en_US.UTF-8", "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": ""}


def text_of(image, region):
    """The region's pixels of its text colour: the set of (x, y) they cover."""
    (left, top, right, bottom), colour = region
    return frozenset((x, y) for y in range(top, bottom) for x in range(left, right)
                     if harness.pixel(image, x, y) == colour)


def width_of(pixels):
    xs = [x for x, _ in pixels]
    return max(xs) - min(xs) + 1 if xs else 0


# What in a log line tells of timing, of this run's own ports and folders, or
# of the order in which the driver handed out GL names.
VARYING = re.compile(r"\d+\.\d+ ?(ms|s)\b|127\.0\.0\.1:\d+|/tmp/\S+|\b(id|shader)=\d+")


def steady_lines(text):
    """The log's lines, in the order of their text: the client's threads
    write side by side."""
    return sorted(VARYING.sub("*", line) for line in text.splitlines() if not line.startswith("[main] frame "))


class Language(harness.ClientScenario):

    def session(self, name, env, options=""):
        """One player's session; returns the screens' pictures and the client's log."""
        harness.clear_caches()  # each session downloads what the one before did
        accounts = self.start_devserver(game=False)
        game = self.start_line_server()
        accounts.create_account(name)
        # Without the intro, no key press races the loading screen: every run's log is the same.
        folder = os.path.join(self.workdir, f"{name}-home", ".config", "quillmere")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "options.txt"), "w") as f:
            f.write("intro = 0\n" + options)
        client = self.start_client(env=env, name=name, content_url=accounts.content_url, game_port=game.port)
        shots = {}

        def shoot(what, region):
            """The picture once `region` shows its text, and a moment later."""
            path = os.path.join(self.workdir, f"{name}_{what}.ppm")
            harness.wait_until(lambda: text_of(client.screenshot(path), region), interval=0.1)
            time.sleep(0.3)
            shots[what] = client.screenshot(path)

        client.wait_for(r"^\[login\] run_login_screen called$", timeout=40)
        shoot("login", LOGIN_BUTTONS)
        client.xdotool("type", "--delay", "40", name)
        client.xdotool("key", "Tab")
        client.xdotool("type", "--delay", "40", "s3cret&=pass")
        client.xdotool("key", "Return")
        client.wait_for(r"^\[char_select\] starting$", timeout=20)
        shoot("class", CLASS_TITLE)
        client.tap("Return")
        game.wait_for_line(r"^P,")  # the game runs, and the server has the connection
        game.send("P,9,3.00,50.00,9.00,3.14,0.00\nN,9,nico\n")
        client.wait_for(r"^\[players\] nico se ha unido$")
        shoot("chat", CHAT_LINE)
        client.tap("Escape")
        shoot("menu", MENU_TITLE)
        client.click(*OPTIONS_BUTTON)
        shoot("options", OPTIONS_TITLE)
        return client, shots

    def test_english_spanish_and_the_option_over_a_spanish_desktop(self):  # waits
        english, en = self.session("ana", ENGLISH_SHELL)
        english.request_close()
        self.assertEqual(english.wait_exit(), 0)
        spanish, es = self.session("bea", SPANISH_SHELL)
        # The option chosen over a Spanish desktop, on the options screen: from
        # automático to español to English, each at once.
        spanish.click(*LANGUAGE_BUTTON)
        spanish.click(*LANGUAGE_BUTTON)
        english_title = text_of(en["options"], OPTIONS_TITLE)
        switched = harness.wait_until(
            lambda: text_of(spanish.screenshot(os.path.join(self.workdir, "switched.ppm")), OPTIONS_TITLE),
            lambda title: title == english_title, interval=0.1)
        spanish.request_close()
        self.assertEqual(spanish.wait_exit(), 0)
        chosen_client, chosen = self.session("cris", SPANISH_SHELL, options="# mine\nlanguage = en\n")
        chosen_client.request_close()
        self.assertEqual(chosen_client.wait_exit(), 0)

        for screen, region in (("login", LOGIN_SUBTITLE), ("login", LOGIN_BUTTONS), ("class", CLASS_TITLE),
                               ("chat", CHAT_LINE), ("options", OPTIONS_TITLE), ("options", OPTIONS_LABELS)):
            english_text, spanish_text = text_of(en[screen], region), text_of(es[screen], region)
            self.assertTrue(english_text and spanish_text, f"{screen} {region}: no text")
            self.assertNotEqual(english_text, spanish_text, f"{screen} {region}")
            self.assertEqual(text_of(chosen[screen], region), english_text, f"{screen} {region}")
        # "Log In" is shorter than "Iniciar Sesion", "Choose your character" than
        # "Selecciona tu personaje", "nico joined" than "nico se ha unido".
        for screen, region in (("login", LOGIN_SUBTITLE), ("class", CLASS_TITLE), ("chat", CHAT_LINE)):
            self.assertLess(width_of(text_of(en[screen], region)), width_of(text_of(es[screen], region)), screen)
        self.assertEqual(switched, english_title)
        with open(os.path.join(spanish.home, ".config", "quillmere", "options.txt")) as f:
            self.assertIn("\nlanguage = en\n", "\n" + f.read())

        # The log is the same whatever the language, but for the player's name.
        logs = [steady_lines(c.stdout().replace(name, "NAME")) + steady_lines(c.stderr().replace(name, "NAME"))
                for c, name in ((english, "ana"), (spanish, "bea"), (chosen_client, "cris"))]
        self.assertEqual(logs[0], logs[1])
        self.assertEqual(logs[0], logs[2])

    def test_the_menu_holds_its_buttons_at_the_largest_interface_scale_in_the_smallest_window(self):  # waits
        accounts = self.start_devserver(game=False)
        game = self.start_line_server()
        folder = os.path.join(self.workdir, "client-home", ".config", "quillmere")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "options.txt"), "w") as f:
            f.write("intro = 0\nwindow_width = 800\nwindow_height = 600\ngui_scale = 3\n")
        client = self.start_game(accounts, "dani", game_port=game.port, env=SPANISH_SHELL, skip_intro=False)
        client.tap("Escape")
        time.sleep(0.5)
        menu = client.screenshot(os.path.join(self.workdir, "menu.ppm"))
        self.assertEqual(menu[:2], (800, 600))
        # The buttons' frames: rows where the frame's colour runs across most of
        # a button, top and bottom of each, two pixels thick at this scale.
        rows = [y for y in range(300, 600)
                if sum(harness.pixel(menu, x, y) == (102, 191, 255) for x in range(800)) > 400]
        edges = [y for y in rows if y - 1 not in rows]
        self.assertEqual(len(edges), 4, rows)
        # "Salir del juego" stands inside the lower one.
        quit_text = text_of(menu, ((0, edges[2], 800, edges[3]), (235, 235, 240)))
        self.assertTrue(quit_text)
        self.assertLess(width_of(quit_text), 520)
        self.assertLess(max(y for _, y in quit_text), edges[3])


if __name__ == "__main__":
    harness.main()
