"""Checks for the end-to-end scenarios' network proxy (tests/e2e/netproxy.py)
over real loopback sockets: a delay with jitter keeps the bytes in order, a
cap holds the rate, and a freeze holds the bytes and the sockets until the
thaw."""
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import netproxy  # noqa: E402


class Pair:
    """A loopback server and a client connected to it through `proxy`."""

    def __init__(self, proxy_of):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.proxy = proxy_of(self.listener.getsockname()[1])
        self.client = socket.create_connection(("127.0.0.1", self.proxy.port), timeout=10)
        self.listener.settimeout(10)
        self.server, _ = self.listener.accept()
        self.server.settimeout(10)

    def close(self):
        self.proxy.stop()
        for s in (self.client, self.server, self.listener):
            s.close()


def read_all(conn):
    """Everything until the end of the stream, and when its first byte came."""
    data, first = b"", None
    while chunk := conn.recv(65536):
        first = first or time.monotonic()
        data += chunk
    return data, first


class NetProxyTest(unittest.TestCase):

    def pair(self, **options):
        pair = Pair(lambda port: netproxy.Proxy(port, seed=7, **options))
        self.addCleanup(pair.close)
        return pair

    def test_a_delay_with_jitter_keeps_the_order_and_the_end_of_the_stream(self):
        pair = self.pair()
        pair.proxy.set_delay(0.2, 0.05, direction="up")
        sent = time.monotonic()
        pair.client.sendall(b"first")
        # Jitter of +-50 ms on chunks 5 ms apart: a later chunk often draws
        # the shorter delay.
        pair.proxy.set_delay(0.06, 0.05, direction="up")
        chunks = [b"%03d," % i for i in range(60)]
        for chunk in chunks:
            pair.client.sendall(chunk)
            time.sleep(0.005)
        pair.client.shutdown(socket.SHUT_WR)
        data, first = read_all(pair.server)
        self.assertEqual(data, b"first" + b"".join(chunks))
        self.assertGreaterEqual(first - sent, 0.15)
        self.assertLess(first - sent, 0.6)
        # The other direction is not delayed, and the connection still carries it.
        started = time.monotonic()
        pair.server.sendall(b"back")
        self.assertEqual(pair.client.recv(16), b"back")
        self.assertLess(time.monotonic() - started, 0.1)
        self.assertEqual(pair.proxy.delivered("up"), len(data))

    def test_a_cap_holds_the_rate_and_can_be_lifted(self):
        pair = self.pair()
        pair.proxy.set_bandwidth(50_000, direction="down")
        payload = bytes(range(256)) * 300  # 76.8 KB: about 1.5 s at the cap
        started = time.monotonic()
        threading.Thread(target=pair.server.sendall, args=(payload,), daemon=True).start()
        received = b""
        while len(received) < len(payload):
            received += pair.client.recv(65536)
        took = time.monotonic() - started
        self.assertEqual(received, payload)
        self.assertGreater(took, 1.3)
        self.assertLess(took, 2.0)
        pair.proxy.set_bandwidth(None)
        started = time.monotonic()
        pair.server.sendall(payload)
        received = b""
        while len(received) < len(payload):
            received += pair.client.recv(65536)
        self.assertLess(time.monotonic() - started, 0.3)

    def test_a_freeze_holds_the_bytes_and_fills_the_senders_queue_until_the_thaw(self):
        pair = self.pair(receive_buffer=4096)
        pair.client.sendall(b"before")
        self.assertEqual(pair.server.recv(16), b"before")
        pair.proxy.freeze()
        # The sender's sends stop taking bytes: its queue and the proxy's
        # small receive buffer are full.
        pair.client.setblocking(False)
        sent = 0
        try:
            while sent < 64 << 20:
                sent += pair.client.send(b"x" * 65536)
        except BlockingIOError:
            pass
        self.assertLess(sent, 16 << 20)
        pair.server.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            pair.server.recv(16)
        pair.proxy.thaw()
        pair.server.settimeout(10)
        pair.client.setblocking(True)
        pair.client.shutdown(socket.SHUT_WR)
        data, _ = read_all(pair.server)
        self.assertEqual(data, b"x" * sent)


if __name__ == "__main__":
    unittest.main()
