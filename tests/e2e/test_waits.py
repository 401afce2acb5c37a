"""Waiting on the network as a player on a slow line meets it: the saved
session's check, a login, a model download and a game server that never
answers the connect, each held by the servers. The window goes on drawing
and says what it waits for, Escape gives the login form back as it was, and
a close request ends the client within a second."""
import os
import time

import harness

# A close request during a wait ends the client within this (the 1 s a player
# gets, and room for the X round trip of the request itself).
CLOSE_WITHIN = 1.0
MODEL_SIZE = 13107200  # 12,5 MB


class Waits(harness.ClientScenario):

    def assert_alive(self, client, name):
        """The window presents new frames and its picture changes."""
        shots = []
        for i in range(3):
            shots.append(client.screenshot(os.path.join(self.workdir, f"{name}{i}.ppm"))[2])
            time.sleep(0.25)
        self.assertNotEqual(shots[0], shots[1], f"{name}: the picture stood still")
        self.assertNotEqual(shots[1], shots[2], f"{name}: the picture stood still")

    def assert_close_ends(self, client, status):
        asked = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(timeout=5), status)
        took = time.monotonic() - asked
        self.assertLess(took, CLOSE_WITHIN, f"the close took {took:.2f} s")

    def test_a_held_session_check_and_a_held_login_go_on_drawing_and_give_way(self):  # waits
        devserver = self.start_devserver(game=False)
        content = self.start_holding_content(devserver)
        content.hold(r"^/validate-token$")
        harness.write_session(os.path.join(self.workdir, "checked-home"), "some-token", "ana")
        checked = self.start_client(content_url=content.url, name="checked", skip_intro=True)
        checked.wait_for(r"^\[login\] run_login_screen called$", timeout=40)
        content.wait_holding(r"^/validate-token$")
        self.assert_alive(checked, "session_check")
        self.assert_close_ends(checked, 255)

        content.hold(r"^/login$")
        client = self.start_client(content_url=content.url, name="login", skip_intro=True)
        client.wait_for(r"^\[login\] run_login_screen called$", timeout=40)
        time.sleep(1.0)  # the form's first frames
        client.type_text("ana")
        client.xdotool("key", "Tab")
        client.type_text("pw&1")
        client.tap("Return")
        content.wait_holding(r"^/login$")
        self.assert_alive(client, "login")
        client.tap("Escape")
        harness.wait_until(lambda: content.holding(r"^/login$") == 0, timeout=5)
        self.assertEqual(content.holding(r"^/login$"), 0, "Escape left the request open")
        client.wait_for(r"^\[login\] peticion abandonada$")
        # The form came back as it was: Enter sends the same fields again.
        client.tap("Return")
        content.wait_holding(r"^/login$")
        logins = [body for method, path, body in content.recorded() if path == "/login"]
        self.assertEqual(logins, ["username=ana&password=pw%261"] * 2)
        self.assert_close_ends(client, 255)

    def test_a_held_model_download_and_an_unanswered_connect_go_on_drawing_and_give_way(self):  # waits
        devserver = self.start_devserver(game=False)
        content = self.start_holding_content(devserver)
        content.hold(r"^/world/models/remy_full\.glb$", length=MODEL_SIZE)
        token = devserver.create_account("bea")
        harness.write_session(os.path.join(self.workdir, "choosing-home"), token, "bea")
        choosing = self.start_client(content_url=content.url, name="choosing", skip_intro=True)
        choosing.wait_for(r"^\[char_select\] starting$", timeout=40)
        content.wait_holding(r"^/world/models/remy_full\.glb$")
        self.assert_alive(choosing, "model_download")
        # The screen goes on working meanwhile: the Mago's model comes.
        choosing.tap("Right")
        choosing.wait_for(r"^\[model_loader\] kachujin_full cargado ", timeout=20)
        self.assert_close_ends(choosing, 255)

        unanswering = harness.UnansweringPort()
        self.servers.append(unanswering)
        connecting = self.start_game_until_connect(devserver, "cai", unanswering.port)
        self.assert_alive(connecting, "connect")
        self.assert_close_ends(connecting, 0)
        self.assertNotIn("connect:", connecting.stderr())

    def start_game_until_connect(self, devserver, name, game_port):
        token = devserver.create_account(name)
        harness.write_session(os.path.join(self.workdir, f"{name}-home"), token, name)
        client = self.start_client(content_url=devserver.content_url, game_port=game_port, name=name, skip_intro=True)
        client.wait_for(r"^\[char_select\] starting$", timeout=40)
        client.tap("Return")
        client.wait_for(r"^\[main\] client_connect ", timeout=30)
        return client


if __name__ == "__main__":
    harness.main()
