"""The game server of the local servers, driven over real loopback sockets."""
import os
import re
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
PROGRAM = os.path.join(ROOT, "devserver", "quillmere_devserver.py")
TIMEOUT = 10.0
STARTUP_TIMEOUT = 30.0


class LineClient:
    """A bare protocol client: sends raw bytes, reads whole lines."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data.encode() if isinstance(data, str) else data)

    def read_line(self):
        while b"\n" not in self.pending:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("the server closed the connection")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def read_until(self, pattern):
        """Lines up to and including the first that matches."""
        lines = []
        while True:
            lines.append(self.read_line())
            if re.search(pattern, lines[-1]):
                return lines

    def welcome(self):
        """Reads the greeting up to the last HUD value; returns (id, lines)."""
        lines = self.read_until(r"^H,gold,")
        return int(lines[0].split(",")[1]), lines

    def reset(self):
        # Linger 0: the close sends a reset, as a crashed client would.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        self.sock.close()


class GameServerTest(unittest.TestCase):
    # Long enough that no guest name turns up among the lines a test reads.
    GUEST_AFTER = 60

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.tmp.name, "game.log")
        self.db_path = os.path.join(self.tmp.name, "accounts.sqlite3")
        # Standard output goes to a file: a pipe nobody drains would block the server.
        # Opened for appending: the server shares the file's offset, and the
        # test's seeks to read it must not make a line land over earlier ones.
        self.stdout = open(os.path.join(self.tmp.name, "stdout.txt"), "a+")
        self.proc = subprocess.Popen(
            [sys.executable, PROGRAM, "--no-content", "--game-port", "0", "--game-log", self.log_path,
             "--day-length", "900", "--db", self.db_path, "--guest-after", str(self.GUEST_AFTER)],
            stdout=self.stdout, text=True)
        self.clients = []
        try:
            # Beside the end-to-end scenarios' software rendering the machine
            # may take its time to start a Python program.
            listening = self.wait_for_output(r"^\[game\] listening on 127\.0\.0\.1:(\d+)$", STARTUP_TIMEOUT)
        except BaseException:
            # tearDown does not run after a failed setUp: a server left running
            # would hold the test's output open until CTest's time-out.
            self.proc.kill()
            self.proc.wait()
            self.stdout.close()
            self.tmp.cleanup()
            raise
        self.port = int(listening.group(1))

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.proc.terminate()
        self.assertEqual(self.proc.wait(timeout=TIMEOUT), 0)
        self.stdout.close()
        self.tmp.cleanup()

    def wait_for_output(self, pattern, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.stdout.seek(0)
            for line in self.stdout.read().splitlines():
                match = re.match(pattern, line)
                if match:
                    return match
            self.assertIsNone(self.proc.poll(), "the server ended")
            time.sleep(0.02)
        self.fail(f"no line '{pattern}' on standard output")

    def connect(self):
        client = LineClient(self.port)
        self.clients.append(client)
        return client

    def received_log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def wait_for_log(self, line):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if line in self.received_log():
                return
            time.sleep(0.02)
        self.fail(f"'{line}' not in the log: {self.received_log()[-10:]}")

    def test_a_new_client_gets_its_id_pose_day_length_inventory_and_hud(self):
        first_id, lines = self.connect().welcome()
        second_id, _ = self.connect().welcome()
        self.assertEqual((first_id, second_id), (1, 2))
        self.assertRegex(lines[0], r"^U,1(,-?\d+\.\d+){5}$")
        self.assertRegex(lines[1], r"^E,\d+\.\d+,900$")
        # A new world's day starts in the morning: a little past 0.3 of a day of 900 s.
        self.assertTrue(270 <= float(lines[1].split(",")[1]) < 280, lines[1])
        inventory = [tuple(int(v) for v in line.split(",")[1:]) for line in lines if line.startswith("I,")]
        self.assertTrue(inventory)
        for slot, item, count in inventory:
            self.assertTrue(0 <= slot < 36 and item > 0 and count > 0, (slot, item, count))
        hud = {line.split(",")[1]: float(line.split(",")[2]) for line in lines if line.startswith("H,")}
        self.assertEqual(set(hud), {"health", "mana", "gold"})

    def test_poses_and_chat_reach_the_other_clients(self):
        ana = self.connect()
        ana_id, _ = ana.welcome()
        bob = self.connect()
        bob_id, _ = bob.welcome()

        # A name a client claims for itself is not relayed: names come from sessions.
        ana.send("V,1\nP,1.00,52.00,3.00,0.50,0.00\nN,Ana Maria\n")
        self.assertEqual(bob.read_line(), f"P,{ana_id},1.00,52.00,3.00,0.50,0.00")
        bob.send("P,-4.00,50.00,0.25,6.20,-0.10\r\nT,hola, mundo\n")
        # Ana's own lines do not come back to her: Bob's are next, his chat
        # under the name he plays with.
        self.assertEqual(ana.read_line(), f"P,{bob_id},-4.00,50.00,0.25,6.20,-0.10")
        self.assertEqual(ana.read_line(), f"T,invitado{bob_id}: hola, mundo")

        # A later client learns where the others are.
        carla = self.connect()
        carla.welcome()
        self.assertEqual(carla.read_until(rf"^P,{bob_id},"), [
            f"P,{ana_id},1.00,52.00,3.00,0.50,0.00",
            f"P,{bob_id},-4.00,50.00,0.25,6.20,-0.10",
        ])

    def test_a_departure_is_announced_to_the_others(self):
        stays = self.connect()
        stays.welcome()
        leaves = self.connect()
        leaves_id, _ = leaves.welcome()
        leaves.reset()
        self.assertEqual(stays.read_line(), f"D,{leaves_id}")

    def test_garbage_huge_lines_and_abrupt_ends_leave_the_server_working(self):
        watcher = self.connect()
        watcher_id, _ = watcher.welcome()
        rogue = self.connect()
        rogue_id, _ = rogue.welcome()
        rogue.send(b"\x00\xff\xfe garbage\n\n,,,\nP,nan,1,2,3,4\nP,1,2\nP,a,b,c,d,e\n")
        rogue.send(b"x" * 200000)            # unfinished and far too long
        rogue.send(b"\nP,9.00,52.00,9.00,0.00,0.00\n")
        self.assertEqual(watcher.read_line(), f"P,{rogue_id},9.00,52.00,9.00,0.00,0.00")
        rogue.send(b"T,half a li")
        rogue.reset()
        self.assertEqual(watcher.read_line(), f"D,{rogue_id}")

        newcomer = self.connect()
        newcomer_id, lines = newcomer.welcome()
        self.assertEqual(newcomer_id, rogue_id + 1)
        watcher.send("P,1.00,2.00,3.00,0.00,0.00\n")
        self.assertEqual(newcomer.read_until(r"^P,")[-1], f"P,{watcher_id},1.00,2.00,3.00,0.00,0.00")

        self.wait_for_log(f"[game] recv {rogue_id}: P,9.00,52.00,9.00,0.00,0.00")
        self.wait_for_output(rf"^\[game\] recv {rogue_id}: P,9\.00,52\.00,9\.00,0\.00,0\.00$")
        log = self.received_log()
        self.assertIn(f"[game] recv {rogue_id}: \\x00\ufffd\ufffd garbage", log)
        self.assertFalse(any("xxxx" in line for line in log), "the overlong line was logged")


sys.path.insert(0, os.path.join(ROOT, "devserver"))
import quillmere_devserver  # noqa: E402  (the account store the server reads)


class PlayerNames(GameServerTest):
    """Who is who: the session token names a connection."""
    GUEST_AFTER = 0.5

    def session(self, username):
        store = quillmere_devserver.AccountStore(self.db_path)
        try:
            store.register(username, "s3cret", "Ana", "Test", 1990, "F")
            return store.login(username, "s3cret")
        finally:
            store.close()

    def test_a_valid_token_names_the_player_for_everyone(self):
        token = self.session("ana")
        bob = self.connect()
        bob_id, _ = bob.welcome()
        ana = self.connect()
        ana_id, _ = ana.welcome()
        ana.send(f"V,1\nA,{token}\n")
        self.assertEqual(ana.read_line(), f"N,{ana_id},ana")
        # The others learn the name with the player's first pose.
        ana.send("P,1.00,52.00,3.00,0.50,0.00\nT,hola a todos\n")
        self.assertEqual(bob.read_until(r"^N,"), [f"P,{ana_id},1.00,52.00,3.00,0.50,0.00", f"N,{ana_id},ana"])
        self.assertEqual(bob.read_line(), "T,ana: hola a todos")
        # Bob named no one within the time allowed: he plays as a guest, which
        # Ana learns with his first pose.
        self.assertEqual(bob.read_line(), f"N,{bob_id},invitado{bob_id}")
        bob.send("P,4.00,52.00,3.00,0.00,0.00\n")
        self.assertEqual(ana.read_until(r"^N,"), [f"P,{bob_id},4.00,52.00,3.00,0.00,0.00",
                                                  f"N,{bob_id},invitado{bob_id}"])

        # A second connection of the same account is named the same, and
        # learns the names of those present.
        again = self.connect()
        again_id, lines = again.welcome()
        self.assertNotIn(token, "\n".join(lines))
        again.send(f"V,1\nA,{token}\n")
        welcome_rest = again.read_until(rf"^N,{again_id},")
        self.assertIn(f"N,{ana_id},ana", welcome_rest)  # the welcome names the placed players
        self.assertEqual(welcome_rest[-1], f"N,{again_id},ana")
        self.assertEqual({again.read_line(), again.read_line()}, {f"N,{ana_id},ana", f"N,{bob_id},invitado{bob_id}"})

        # The token is in no log.
        self.wait_for_log(f"[game] recv {again_id}: A,<token>")
        self.stdout.seek(0)
        self.assertNotIn(token, self.stdout.read())
        with open(self.log_path, encoding="utf-8") as f:
            self.assertNotIn(token, f.read())

    def test_unknown_expired_and_missing_tokens_play_as_guests(self):
        expired = self.session("old")
        with sqlite3.connect(self.db_path) as db:
            db.execute("UPDATE sessions SET created_at = ?",
                       (int(time.time()) - quillmere_devserver.AccountStore.SESSION_LIFETIME - 60,))
        cases = [("A,not-a-token\n", "unknown"), (f"A,{expired}\n", "expired"), ("", "none"), ("A,\n", "empty")]
        for sent, why in cases:
            with self.subTest(why):
                client = self.connect()
                client_id, _ = client.welcome()
                client.send("V,1\n" + sent)
                self.assertEqual(client.read_until(rf"^N,{client_id},")[-1], f"N,{client_id},invitado{client_id}")


if __name__ == "__main__":
    unittest.main()
