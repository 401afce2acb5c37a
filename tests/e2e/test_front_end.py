"""The front end as a new player meets it: registering through the forms,
choosing a class, coming back with the saved session, and the forms' answers
to a wrong password and to a content server that went away. Every key and
click is instant, as a quick finger or a touchpad tap gives them."""
import os
import stat
import time

import harness

# Login form at 1024 x 768: fields at y 256 and 346, "Registrarse" button at
# x 543..819, y 456..506.
REGISTER_BUTTON = (680, 480)
# Registration form scrolled to its end (350 pixels): gender, terms, register.
MALE_BUTTON = (300, 303)
TERMS_CHECKBOX = (215, 358)
SUBMIT_BUTTON = (512, 428)
# Class selection at 1024 x 768: "Jugar" at x 412..612, y 668..728.
PLAY_BUTTON = (512, 698)

# What shows which screen: inside the login form's "Entrar" (idle or under the
# pointer); the registration form's fourth field, unscrolled; the scroll-down
# hint, gone once the form is scrolled to its end; the class dots (the second
# in the Mago's colour once chosen).
ENTER_BUTTON = ((215, 500), [(40, 80, 40), (60, 120, 60)])
FOURTH_FIELD = ((215, 500), [(40, 40, 50)])
NO_SCROLL_DOWN_HINT = ((1010, 722), [(20, 20, 30)])
GUERRERO_CHOSEN = ((452, 618), [(180, 60, 60)])
MAGO_CHOSEN = ((482, 618), [(80, 80, 200)])
# The login form's message row (y 526, 18 pixels high), drawn in red.
MESSAGE_ROWS = range(526, 544)


def red_extent(image):
    """How many red message pixels the login form shows, and how wide they spread."""
    def red(p):
        return p[0] > 150 and p[1] < 80 and p[2] < 80
    xs = [x for y in MESSAGE_ROWS for x in range(image[0]) if red(harness.pixel(image, x, y))]
    return len(xs), (max(xs) - min(xs) if xs else 0)


class FrontEnd(harness.ClientScenario):

    def shot(self, client):
        return client.screenshot(os.path.join(self.workdir, "front_end.ppm"))

    def wait_for_screen(self, client, sign):
        """Waits until the window shows `sign`: one of its colours at its point."""
        point, colours = sign
        seen = harness.wait_until(lambda: harness.pixel(self.shot(client), *point), lambda p: p in colours,
                                  interval=0.1)
        self.assertIn(seen, colours, f"at {point}")

    def wait_for_login_form(self, client):
        client.wait_for(r"^\[login\] run_login_screen called$", timeout=40)
        self.wait_for_screen(client, ENTER_BUTTON)

    def test_register_choose_a_class_and_come_back_with_the_saved_session(self):  # waits
        server = self.start_devserver()
        client = self.start_client(content_url=server.content_url, game_port=server.game_port, skip_intro=True)
        self.wait_for_login_form(client)
        client.click(*REGISTER_BUTTON)
        self.wait_for_screen(client, FOURTH_FIELD)
        # Held for 1.5 s, Backspace empties a field of 20 characters.
        client.type_text("x" * 20)
        client.tap("BackSpace", hold=1.5)
        # Five values separated by instant Tab presses, each into its own field.
        password = "pa&ss=word"
        for i, text in enumerate(["carla", password, "Carla", "Ruiz", "1999"]):
            if i:
                client.xdotool("key", "Tab")
            client.xdotool("type", "--delay", "40", text)
        client.xdotool("mousemove", "--window", client.window(), "512", "400")
        for _ in range(10):
            client.xdotool("click", "5")  # wheel down to the end of the form
            time.sleep(0.05)
        self.wait_for_screen(client, NO_SCROLL_DOWN_HINT)
        client.click(*MALE_BUTTON)
        client.click(*TERMS_CHECKBOX)
        client.click(*SUBMIT_BUTTON)
        client.wait_for(r"^\[login\] Login OK, entering game$", timeout=20)
        client.wait_for(r"^\[char_select\] starting$")
        self.wait_for_screen(client, GUERRERO_CHOSEN)
        client.tap("Right")
        self.wait_for_screen(client, MAGO_CHOSEN)
        client.click(*PLAY_BUTTON)
        client.wait_for(r"^\[char_select\] clase elegida: Mago \(model=kachujin_full\)$")
        client.wait_for(r"^\[char_select\] /set-class POST: OK$")
        client.wait_for(r"^\[main\] OUTER LOOP start$", timeout=30)
        client.wait_for(r"^\[main\] frame ")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

        out = client.stdout()
        self.assertIn("[ain] Login OK, user: carla\n", out)
        self.assertIn("[ain] Character selected: Mago\n", out)
        account = server.account("carla")
        self.assertEqual(account["class"], "Mago")
        self.assertEqual((account["first_name"], account["last_name"], account["birth_year"], account["gender"]),
                         ("Carla", "Ruiz", 1999, "M"))
        self.assertNotIn(password.encode(), bytes(account["password_hash"]))

        session = os.path.join(client.home, ".config", "quillmere", "session.txt")
        self.assertEqual(stat.S_IMODE(os.stat(session).st_mode), 0o600)
        with open(session) as f:
            token, username = f.read().split("\n")[:2]
        self.assertEqual(username, "carla")
        self.assertGreater(len(token), 20)
        with open(server.log_path) as f:
            server_log = f.read()
        for text in (out, client.stderr(), server_log):
            self.assertNotIn(token, text)
            self.assertNotIn(password, text)

        # A second start is let in by the saved session and skips the forms;
        # the class screen starts on the class chosen before, which Enter plays.
        again = self.start_client(content_url=server.content_url, game_port=server.game_port, name="client", skip_intro=True)
        again.wait_for(r"^\[login\] Token valid! User: carla$", timeout=40)
        again.wait_for(r"^\[char_select\] starting$")
        self.wait_for_screen(again, MAGO_CHOSEN)
        again.tap("Return")
        again.wait_for(r"^\[char_select\] clase elegida: Mago \(model=kachujin_full\)$")
        again.wait_for(r"^\[main\] OUTER LOOP start$", timeout=30)
        self.assertNotIn("[login] Login OK, entering game", again.stdout())
        again.request_close()
        self.assertEqual(again.wait_exit(), 0)

    def test_a_wrong_password_and_a_missing_server_keep_the_form_open(self):  # waits
        server = self.start_devserver()
        server.create_account("dario", "right-one")
        client = self.start_client(content_url=server.content_url, game_port=server.game_port, skip_intro=True)
        self.wait_for_login_form(client)
        client.type_text("dario")
        client.tap("Tab")
        client.type_text("wrong-one")
        client.tap("Return")
        # The refusal shows as the form's message.
        refused = harness.wait_until(lambda: red_extent(self.shot(client)), lambda e: e[0] > 20, interval=0.1)
        self.assertIsNone(client.proc.poll())
        self.assertNotIn("Login OK", client.stdout())
        with open(server.log_path) as f:
            self.assertIn("POST /login 200", f.read())

        server.stop()
        client.tap("Return")
        # "Error de conexion" takes the place of the longer refusal.
        harness.wait_until(lambda: red_extent(self.shot(client)), lambda e: 0 < e[1] < refused[1] * 3 // 4,
                           interval=0.1)
        self.assertIsNone(client.proc.poll(), "the form closed without a server")
        self.assertNotIn("Login OK", client.stdout())
        client.request_close()
        self.assertEqual(client.wait_exit(), 255)  # the login front end was abandoned


if __name__ == "__main__":
    harness.main()
