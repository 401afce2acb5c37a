"""The client on a bad line, played by a proxy between it and a server: a
game connection whose every chunk comes 300 ms +- 100 ms late both ways
still carries the walk, in order, and the chat; a model download on a line
capped at a few KB a second comes at the cap, its progress shows on the
class screen's preview and on the world's wait, and Escape leaves that wait;
a line that freezes is a lost connection after half a minute; a name lookup
that never answers ends within the connect's limit."""
import os
import re
import socket
import subprocess
import threading
import time

import harness

# The wait indicator's bar: the part done in TEXT, the rest in TRACK, a third
# of the window wide.
BAR_DONE = (102, 191, 255)
BAR_TRACK = (80, 80, 80)


def poses(lines):
    return [tuple(float(v) for v in line.split(",")[1:]) for line in lines if line.startswith("P,")]


def close_to(p, colour, slack=8):
    return all(abs(a - b) <= slack for a, b in zip(p, colour))


def bar_done(image):
    """The pixels of the wait bar done (0 to a third of the window), or
    None when no bar shows."""
    width, height, _ = image
    span = range(width // 3, width * 2 // 3)
    for y in range(height // 3, height * 2 // 3):
        row = [harness.pixel(image, x, y) for x in span]
        done = sum(close_to(p, BAR_DONE) for p in row)
        if done + sum(close_to(p, BAR_TRACK) for p in row) >= len(row) * 0.95:
            return done
    return None


class Network(harness.ClientScenario):

    def shot(self, client, name):
        return client.screenshot(os.path.join(self.workdir, f"{name}.ppm"))

    def test_a_delayed_game_connection_carries_the_walk_in_order_and_the_chat(self):  # waits
        server = self.start_line_server()
        proxy = self.start_proxy(server.port)
        proxy.set_delay(0.3, 0.1)
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "lejana", game_port=proxy.port)
        self.assertEqual(server.wait_for_line(r"^V,"), "V,1")
        server.wait_for_line(r"^A,")
        client.focus()
        landed = harness.wait_until(lambda: poses(server.received()), lambda p: p and abs(p[-1][1] - 50.0) < 0.005)
        standing = len(landed)

        # W held: every pose the walk sends arrives whole, one after the other.
        client.xdotool("keydown", "w")
        harness.wait_until(lambda: poses(server.received())[-1], lambda p: p[2] - landed[-1][2] > 3.0, timeout=10)
        client.xdotool("keyup", "w")
        walked = poses(server.received())[standing:]
        self.assertGreater(len(walked), 3)
        self.assertTrue(all(len(p) == 5 for p in walked), walked)
        along = [p[2] for p in walked]
        self.assertEqual(along, sorted(along), "poses out of order")
        self.assertTrue(all(abs(p[0] - landed[-1][0]) < 0.01 for p in walked), walked)

        # Both ways a line takes the delay, and no more than a little past it.
        client.xdotool("type", "--delay", "50", "thola desde lejos")
        entered = time.monotonic()
        client.xdotool("key", "Return")
        self.assertEqual(server.wait_for_line(r"^T,", timeout=5), "T,hola desde lejos")
        self.assertGreater(time.monotonic() - entered, 0.2)
        sent = time.monotonic()
        server.send("T,te oigo\n")
        client.wait_for(r"^\[chat\] te oigo$", timeout=5)
        self.assertGreater(time.monotonic() - sent, 0.2)
        self.assertLess(time.monotonic() - sent, 2.0)

        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_under_jitter_a_remote_player_walking_steadily_moves_steadily(self):  # alone: its steadiness is measured over frames
        server = self.start_line_server()
        proxy = self.start_proxy(server.port)
        proxy.set_delay(0.3, jitter=0.1, direction="down")
        accounts = self.start_devserver(game=False)
        client = self.start_game(accounts, "mira", game_port=proxy.port, env={"QUILLMERE_TRACE_PLAYERS": "1"})
        server.wait_for_line(r"^A,")
        stop = threading.Event()

        def walk():  # five units a second, ten samples a second
            x = 0.0
            while not stop.is_set():
                server.send(f"P,9,{x:.2f},50.00,5.00,0.00,0.00\n")
                x += 0.5
                time.sleep(0.1)

        threading.Thread(target=walk, daemon=True).start()
        try:
            client.wait_for(r"^\[players\] shown 9 ", timeout=10)
            time.sleep(2.0)  # the playback settles on the stream's rhythm
            since = len(client.stdout())
            time.sleep(5.0)
        finally:
            stop.set()
        shown = [(float(t), float(x)) for x, t in
                 re.findall(r"^\[players\] shown 9 (-?[\d.]+) \S+ \S+ at ([\d.]+)$", client.stdout()[since:], re.M)]
        # The shown speed over steps of about a tenth of a second, as the
        # frames fall: it never stops, and never runs ahead of its median.
        speeds, start = [], shown[0]
        for t, x in shown[1:]:
            if t - start[0] >= 0.1:
                speeds.append((x - start[1]) / (t - start[0]))
                start = (t, x)
        self.assertGreater(len(speeds), 30, len(shown))
        median = sorted(speeds)[len(speeds) // 2]
        self.assertTrue(all(speed > 0 for speed in speeds), speeds)
        self.assertLessEqual(max(speeds), 1.5 * median, speeds)
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_model_download_on_a_capped_line_comes_at_the_cap_and_shows_its_progress(self):  # waits
        cap = 20_000
        devserver = self.start_devserver(game=False, with_loading_screens=False)
        proxy = self.start_proxy(devserver.content_port)
        proxy.set_bandwidth(cap, direction="down")
        token = devserver.create_account("paciente")
        harness.write_session(os.path.join(self.workdir, "client-home"), token, "paciente")
        client = self.start_client(content_url=proxy.url, skip_intro=True)
        client.wait_for(r"^\[char_select\] starting$", timeout=40)
        client.wait_for(r"^\[model_loader\] descargando .*/world/models/remy_full\.glb ", timeout=10)

        # The preview's bar fills while the model comes.
        first = harness.wait_until(lambda: bar_done(self.shot(client, "preview0")), lambda n: n is not None,
                                   timeout=5, interval=0.2)
        self.assertIsNotNone(first, "no download bar on the class screen")
        time.sleep(1.0)
        later = bar_done(self.shot(client, "preview1"))
        self.assertIsNotNone(later, "the preview's download ended within a second")
        self.assertGreater(later, first)

        # The terrain keeps the line busy: it carries the cap and no more.
        before, started = proxy.delivered("down"), time.monotonic()
        time.sleep(2.0)
        rate = (proxy.delivered("down") - before) / (time.monotonic() - started)
        self.assertGreater(rate, cap * 0.75)
        self.assertLess(rate, cap * 1.1)
        client.wait_for(r"^\[model_loader\] remy_full cargado ", timeout=10)
        self.assertNotIn("[model_loader] terrain cargado", client.stdout())

        # The class chosen, the world waits for the terrain, whose bar grows.
        client.tap("Return")
        first = harness.wait_until(lambda: bar_done(self.shot(client, "terrain0")), lambda n: n is not None,
                                   timeout=10, interval=0.2)
        self.assertIsNotNone(first, "no download bar on the world's wait")
        time.sleep(1.5)
        self.assertGreater(bar_done(self.shot(client, "terrain1")), first)
        # Escape leaves the wait for where the player was before.
        client.tap("Escape")
        client.wait_for(r"^\[main\] espera abandonada: vuelta a la seleccion de clase$", timeout=5)
        client.wait_for(r"^\[char_select\] starting$", count=2, timeout=5)
        client.request_close()
        self.assertEqual(client.wait_exit(), 255)

    def test_a_terrain_at_twenty_kilobytes_a_second_arrives_whole_and_is_drawn(self):  # waits
        devserver = self.start_devserver(with_loading_screens=False)
        proxy = self.start_proxy(devserver.content_port)
        proxy.set_bandwidth(20_000, direction="down")
        token = devserver.create_account("lenta")
        harness.write_session(os.path.join(self.workdir, "client-home"), token, "lenta")
        client = self.start_client(content_url=proxy.url, game_port=devserver.game_port, skip_intro=True)
        client.wait_for(r"^\[char_select\] starting$", timeout=40)
        client.tap("Return")
        client.wait_for(r"^\[model_loader\] terrain cargado ", timeout=150)
        client.wait_for(r"^\[T14\] mesh render ACTIVADO ", timeout=10)
        self.assertNotIn("fallo descarga", client.stderr())
        client.wait_for(r"^\[main\] primer fotograma del juego$", timeout=30)
        image = harness.wait_until(lambda: self.shot(client, "slow_terrain"),
                                   lambda shot: harness.pixel(shot, 512, 500)[1] > harness.pixel(shot, 512, 500)[0],
                                   timeout=10, interval=0.3)
        ground = harness.pixel(image, 512, 500)
        self.assertGreater(ground[1], ground[0], "no terrain under the horizon")
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)

    def test_a_frozen_line_shows_no_answer_and_is_a_lost_connection_after_half_a_minute(self):  # waits
        accounts = self.start_devserver(game=False)
        players = []
        # Side by side, each on a display of its own, so that each holds W.
        for name, reconnect, display in (("uno", "1", None), ("dos", "0", self.start_x_server().display)):
            server = self.start_line_server()
            proxy = self.start_proxy(server.port, receive_buffer=4096)
            client = self.start_game(accounts, name, name=name, game_port=proxy.port, display=display,
                                     env={"QUILLMERE_RECONNECT": reconnect})
            server.wait_for_line(r"^A,")
            players.append((client, server, proxy))
        # Another player walks on each server: they talk, ten lines a second.
        talking = threading.Event()

        def walk():
            x = 0.0
            while not talking.wait(0.1):
                for _, server, _ in players:
                    server.send(f"P,9,{x:.2f},50.00,5.00,0.00,0.00\n")
                x += 0.5

        threading.Thread(target=walk, daemon=True).start()
        time.sleep(4.0)
        for client, _, proxy in players:
            client.focus()
            client.xdotool("keydown", "w")
            proxy.freeze()
        frozen = time.monotonic()
        waiting, fatal = players[0][0], players[1][0]
        for client in (waiting, fatal):
            client.wait_for(r"^\[client\] sin respuesta del servidor$", timeout=14)
        self.assertLess(time.monotonic() - frozen, 12.5)
        talking.set()
        self.assertEqual(fatal.wait_exit(timeout=60), 1)
        self.assertRegex(fatal.stderr(), r"(?m)^(client_sendall|recv): Connection timed out$")
        waiting.wait_for(r"^\[main\] conexion perdida \((client_sendall|recv): Connection timed out\), reconectando$",
                         timeout=20)
        lost = time.monotonic() - frozen
        self.assertTrue(30.0 <= lost <= 60.0, f"lost after {lost:.1f} s")
        waiting.xdotool("keyup", "w")
        players[0][2].thaw()
        waiting.wait_for(r"^\[main\] reconectado \(intento \d+\)$", timeout=20)
        waiting.request_close()
        self.assertEqual(waiting.wait_exit(), 0)

    def test_a_name_lookup_that_never_answers_ends_the_connect_within_its_limit(self):  # waits
        # A name server that takes every question and answers none.
        sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sink.bind(("127.0.0.77", 53))
        except PermissionError:
            self.skipTest("a name server of the test's own needs port 53")
        self.addCleanup(sink.close)
        threading.Thread(target=lambda: [sink.recv(512) for _ in iter(int, 1)], daemon=True).start()
        resolv = os.path.join(self.workdir, "resolv.conf")
        with open(resolv, "w") as f:
            f.write("nameserver 127.0.0.77\noptions timeout:30 attempts:3\n")
        subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/etc/resolv.conf"], check=False)

        accounts = self.start_devserver(game=False)
        for name, escape in (("tres", False), ("cuatro", True)):
            token = accounts.create_account(name)
            harness.write_session(os.path.join(self.workdir, f"{name}-home"), token, name)
            client = self.start_client(env={"QUILLMERE_GAME_HOST": "game.quillmere.test"}, name=name,
                                       content_url=accounts.content_url, skip_intro=True)
            client.wait_for(r"^\[char_select\] starting$", timeout=40)
            client.tap("Return")
            client.wait_for(r"^\[main\] client_connect game\.quillmere\.test:", timeout=30)
            asked = time.monotonic()
            if escape:
                time.sleep(1.0)
                client.tap("Escape")
                client.wait_for(r"^\[main\] espera abandonada: vuelta a la seleccion de clase$", timeout=5)
                client.wait_for(r"^\[char_select\] starting$", count=2, timeout=5)
                client.request_close()
                self.assertEqual(client.wait_exit(), 255)
                continue
            self.assertEqual(client.wait_exit(timeout=20), 1)
            self.assertLess(time.monotonic() - asked, 12.0)
            self.assertIn("gethostbyname: Connection timed out", client.stderr())


if __name__ == "__main__":
    harness.main()
