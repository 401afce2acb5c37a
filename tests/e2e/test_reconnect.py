"""A game server that goes away, with QUILLMERE_RECONNECT=1: the world stays
on screen, dimmed, while the client tries again; a server that comes back
gets a new session (version line, token) and the game goes on; one that
never comes back ends the client with the report of the loss and status 1."""
import os
import re
import time

import harness

RECONNECT = {"QUILLMERE_RECONNECT": "1"}
# Rows of the 1024 x 768 window where a character five units ahead stands.
WORLD_ROWS = range(200, 560)
OTHER_PLAYER = "P,9,0.00,50.00,5.00,3.14,0.00\n"


def changed_pixels(before, after):
    return sum(1 for y in WORLD_ROWS for x in range(0, before[0], 2)
               if sum(abs(a - b) for a, b in zip(harness.pixel(before, x, y), harness.pixel(after, x, y))) > 40)


def brightness(image):
    return sum(sum(harness.pixel(image, x, y)) for y in WORLD_ROWS[::8] for x in range(0, image[0], 8))


class Reconnect(harness.ClientScenario):

    def shot(self, client, name):
        return client.screenshot(os.path.join(self.workdir, f"{name}.ppm"))

    def play(self, server, name, env=None):
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, name, game_port=server.port, env=dict(RECONNECT, **(env or {})))
        server.wait_for_line(r"^A,")
        return client

    def players_logged(self, client, count, after):
        """Waits for a frame line with `count` players logged after `after` bytes of the log."""
        pattern = re.compile(rf"^\[main\] frame \d+, fps=\d+, chunks=0, players={count},", re.MULTILINE)
        found = harness.wait_until(lambda: pattern.search(client.stdout(), after), timeout=15)
        self.assertIsNotNone(found, f"no frame with {count} players after the reconnect")

    def test_a_server_that_drops_the_connection_gets_a_new_session_and_the_game_goes_on(self):  # waits
        server = self.start_line_server()
        client = self.play(server, "eva")
        token = [line for line in server.received() if line.startswith("A,")][0]
        server.send(OTHER_PLAYER)
        client.wait_for(r"^\[main\] frame \d+, fps=\d+, chunks=0, players=2,", timeout=10)
        time.sleep(0.5)
        playing = self.shot(client, "playing")

        server.close_connections()
        client.wait_for(r"^\[main\] conexion perdida \(recv: Connection reset by peer\), reconectando$", timeout=10)
        # The log line comes before the wait's first frame is on screen.
        dimmed = harness.wait_until(lambda: self.shot(client, "dimmed"),
                                    lambda shot: brightness(shot) < brightness(playing) * 0.6, timeout=3, interval=0.1)
        self.assertLess(brightness(dimmed), brightness(playing) * 0.6, "the world is not dimmed")
        self.assertGreater(brightness(dimmed), 0, "the world is gone")

        client.wait_for(rf"^\[main\] reconectando con 127\.0\.0\.1:{server.port} \(intento 1\)$", timeout=10)
        client.wait_for(r"^\[main\] reconectado \(intento 1\)$", timeout=10)
        harness.wait_until(lambda: server.received().count(token) == 2, timeout=10)
        session_lines = [line for line in server.received() if line[:2] in ("V,", "A,")]
        self.assertEqual(session_lines, ["V,1", token, "V,1", token])
        self.assertIsNone(client.proc.poll())

        # The lost connection's player is gone; the new session's is drawn.
        resumed_at = len(client.stdout())
        self.players_logged(client, 1, resumed_at)
        time.sleep(0.5)
        alone = self.shot(client, "alone")
        resumed_at = len(client.stdout())
        server.send(OTHER_PLAYER)
        self.players_logged(client, 2, resumed_at)
        time.sleep(0.5)
        self.assertGreater(changed_pixels(alone, self.shot(client, "again")), 300, "the other player is not drawn")

        client.focus()
        client.xdotool("type", "--delay", "50", "tsigo aqui")
        client.xdotool("key", "Return")
        self.assertEqual(server.wait_for_line(r"^T,"), "T,sigo aqui")

        # A close request while the client waits for the server ends it at once.
        server.close_connections()
        client.wait_for(r"^\[main\] conexion perdida ", count=2, timeout=10)
        asked = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(timeout=5), 0)
        self.assertLess(time.monotonic() - asked, 1.0)

    def test_a_server_that_never_comes_back_ends_the_client_after_the_limit(self):  # waits
        server = self.start_line_server()
        # The limit shortened to 4 s: the tries after 1 and 3 s fit in it.
        client = self.play(server, "fer", env={"QUILLMERE_TEST_RECONNECT_LIMIT": "4"})
        server.stop()
        lost = time.monotonic()
        status = client.wait_exit(timeout=20)
        waited = time.monotonic() - lost
        self.assertEqual(status, 1)
        self.assertRegex(client.stderr(), r"(?m)^recv: Connection reset by peer$")
        tries = re.findall(r"(?m)^\[main\] reconectando con .* \(intento (\d+)\)$", client.stdout())
        self.assertEqual(tries, ["1", "2"])
        self.assertNotIn("[main] reconectado", client.stdout())
        self.assertTrue(3.5 <= waited <= 8.0, f"gave up after {waited:.1f} s")


    def test_a_server_that_falls_silent_is_shown_and_one_quiet_from_the_start_never(self):  # waits
        server = self.start_line_server()
        client = self.play(server, "gil")
        # Quiet from the start: however long, it is no silence.
        time.sleep(11.0)
        self.assertNotIn("sin respuesta", client.stdout())
        # Talking: another player's samples ten times a second, then nothing.
        for i in range(40):
            server.send(f"P,9,{i * 0.1:.2f},50.00,5.00,3.14,0.00\n")
            time.sleep(0.1)
        fell_silent = time.monotonic()
        client.wait_for(r"^\[client\] sin respuesta del servidor$", timeout=14)
        self.assertTrue(9.5 <= time.monotonic() - fell_silent <= 12.0, time.monotonic() - fell_silent)
        def notice_drawn(image):
            notice = [harness.pixel(image, x, 192 + dy) for x in range(300, 724, 4) for dy in range(0, 24, 3)]
            return any(p[0] > 200 and 150 < p[1] < 220 and p[2] < 130 for p in notice)
        # The picture of the frame that said so may not be shown yet.
        image = harness.wait_until(lambda: self.shot(client, "silent"), notice_drawn, timeout=5, interval=0.2)
        self.assertTrue(notice_drawn(image), "no notice drawn")
        server.send(OTHER_PLAYER)
        client.wait_for(r"^\[client\] el servidor responde de nuevo$", timeout=5)
        self.assertNotIn("conexion perdida", client.stdout())
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_server_that_accepts_and_drops_ends_the_wait_after_the_limit_counting_every_attempt(self):  # waits
        server = self.start_line_server()
        # The limit shortened to 12 s: tries after 1, 3 and 7 s, each accepted and dropped.
        client = self.play(server, "hal", env={"QUILLMERE_TEST_RECONNECT_LIMIT": "12"})
        server.dropping = True
        server.close_connections()
        lost = time.monotonic()
        status = client.wait_exit(timeout=30)
        waited = time.monotonic() - lost
        self.assertEqual(status, 1)
        tries = re.findall(r"(?m)^\[main\] reconectando con .* \(intento (\d+)\)$", client.stdout())
        self.assertEqual(tries, ["1", "2", "3"])
        self.assertEqual(server.accepted, 1 + 3)
        # The loss reported is the first one.
        self.assertRegex(client.stderr(), r"(?m)^recv: Connection reset by peer$")
        self.assertTrue(11.5 <= waited <= 16.0, f"gave up after {waited:.1f} s")


if __name__ == "__main__":
    harness.main()
