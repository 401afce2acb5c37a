"""make screenshots: pictures of the real client for the README, taken
under an X server of their own against the local servers, so that they show
what the game looks like today. Writes docs/login.png (and docs/login_en.png,
the same form on an English desktop), docs/class_selection.png,
docs/world.png, docs/options.png, docs/reconnecting.png and
docs/touch_controls.png."""
import os
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

DOCS = os.path.join(harness.REPO, "docs")


def save_png(image, path):
    width, height, rgb = image
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


class Screenshots(harness.ClientScenario):

    def shoot(self, client, name):
        save_png(client.screenshot(os.path.join(self.workdir, name + ".ppm")), os.path.join(DOCS, name + ".png"))

    def test_take_the_readme_pictures(self):
        os.makedirs(DOCS, exist_ok=True)
        # The pictures show the game in Spanish, whatever the desktop's language, but for login_en.
        os.environ.update(LANG="es_ES.UTF-8", LANGUAGE="", LC_ALL="", LC_MESSAGES="")
        server = self.start_devserver()

        # A newcomer meets the login form, on a Spanish desktop and on an English one.
        for picture, language in (("login", "es_ES.UTF-8"), ("login_en", "en_US.UTF-8")):
            newcomer = self.start_client(content_url=server.content_url, game_port=server.game_port,
                                         name=f"newcomer_{language[:2]}", env={"LANG": language})
            newcomer.wait_for(r"^\[login\] run_login_screen called$", timeout=40)
            time.sleep(0.5)
            newcomer.type_text("lucia")
            time.sleep(0.3)
            self.shoot(newcomer, picture)
            newcomer.request_close()
            newcomer.wait_exit()

        # Two players: the first waits a few steps ahead, the second picks a
        # class, looks at the first in third person and says hello.
        first = self.start_game(server, "nico", name="first", display=self.start_x_server().display)
        first.focus()
        first.xdotool("keydown", "w")
        time.sleep(1.2)
        first.xdotool("keyup", "w")
        second = self.start_client_with_session(server, "lucia")
        second.wait_for(r"^\[char_select\] starting$", timeout=40)
        second.tap("Right")
        time.sleep(1.5)
        self.shoot(second, "class_selection")
        second.tap("Return")
        second.wait_for(r"^\[main\] frame ", count=2, timeout=30)
        second.tap("F5")
        first.focus()
        first.xdotool("type", "--delay", "40", "thola, bienvenida")
        first.xdotool("key", "Return")
        second.wait_for(r"^\[chat\] nico: hola, bienvenida$", timeout=10)
        time.sleep(1.0)
        self.shoot(second, "world")
        # The options screen, from the menu.
        second.tap("Escape")
        second.click(512, 496)
        time.sleep(0.5)
        self.shoot(second, "options")
        for client in (first, second):
            client.request_close()
            client.wait_exit()

        # A game server that goes away: the world stays, dimmed, while the
        # client says so and tries again.
        game = self.start_line_server()
        waiting = self.start_game(server, "marta", game_port=game.port, env={"QUILLMERE_RECONNECT": "1"},
                                  name="waiting")
        game.send("P,9,0.00,50.00,6.00,3.14,0.00\nN,9,nico\n")
        time.sleep(1.5)
        game.stop()
        waiting.wait_for(r"^\[main\] conexion perdida ", timeout=10)
        time.sleep(0.3)
        self.shoot(waiting, "reconnecting")
        waiting.request_close()
        waiting.wait_exit()

    def test_take_the_touch_controls_picture(self):
        """A finger on the joystick, walking ahead and a little to the right;
        SDL makes the touches of the mouse's presses."""
        os.makedirs(DOCS, exist_ok=True)
        server = self.start_devserver()
        client = self.start_game(server, "tina", env={"SDL_MOUSE_TOUCH_EVENTS": "1"})
        client.wait_for(r"^\[touch_controls\] config aplicada: ", timeout=20)
        client.click(512, 384)  # the first touch lets the game's pointer go
        time.sleep(0.5)
        joystick = (round(0.18 * 1024), round(0.72 * 768))
        client.xdotool("mousemove", "--window", client.window(), *map(str, joystick))
        client.xdotool("mousedown", "1")
        for step in range(1, 9):  # SDL's touch follows each motion a step behind
            client.xdotool("mousemove", "--window", client.window(), str(joystick[0] + 5 * step),
                           str(joystick[1] - 8 * step))
            time.sleep(0.05)
        time.sleep(0.8)
        self.shoot(client, "touch_controls")
        client.xdotool("mouseup", "1")
        client.request_close()
        client.wait_exit()

    def start_client_with_session(self, server, username):
        token = server.create_account(username)
        harness.write_session(os.path.join(self.workdir, f"{username}-home"), token, username)
        return self.start_client(content_url=server.content_url, game_port=server.game_port, name=username)


if __name__ == "__main__":
    harness.main()
