#!/usr/bin/env python3
"""Local servers for Quillmere Online, for `make run` and the end-to-end tests.

One program, standard library only, that plays the servers the client talks
to on loopback. Each server is a component with start() and stop(); main()
starts the components that were asked for and stops them on SIGINT/SIGTERM.

Game server (TCP line protocol, one message per line, fields separated by
commas):
  to a client when it connects: "U,id,x,y,z,yaw,pitch" (its id and start
      pose), "E,elapsed,day_length", the starter inventory "I,slot,item,count",
      HUD values "H,id,value", and the pose and name of every other client;
  relayed from a client to the others: "P,x,y,z,yaw,pitch" as
      "P,id,x,y,z,yaw,pitch", "N,name" as "N,id,name", "T,text" as "T,id,text";
  to the others when a client leaves: "D,id".
Every line received is logged as "[game] recv <id>: <line>" on standard
output and, with --game-log, to that file.
"""
import argparse
import math
import queue
import signal
import socket
import socketserver
import sys
import threading
import time

DEFAULT_HOST = "127.0.0.1"
DEFAULT_GAME_PORT = 25566
DEFAULT_DAY_LENGTH = 600

_print_lock = threading.Lock()


def log(tag, text):
    with _print_lock:
        print(f"[{tag}] {text}", flush=True)


def printable(line):
    """The line with control characters shown as escapes, for the logs."""
    return "".join(c if c == "\t" or ord(c) >= 32 else f"\\x{ord(c):02x}" for c in line)


# --- Game server -----------------------------------------------------------

class GameConnection:
    """One connected client: its id, last pose and name, and a writer thread
    so that a client that stops reading never blocks the others."""

    MAX_LINE = 8192        # longer lines are dropped up to their line feed
    MAX_BACKLOG = 10000    # lines waiting for a slow reader before it is cut off

    def __init__(self, sock, client_id):
        self.sock = sock
        self.id = client_id
        self.pose = None   # the last "x,y,z,yaw,pitch" fields received
        self.name = None
        self._outbox = queue.Queue(self.MAX_BACKLOG)
        self._writer = threading.Thread(target=self._write_loop, daemon=True)
        self._writer.start()

    def send(self, line):
        try:
            self._outbox.put_nowait(line + "\n")
        except queue.Full:
            log("game", f"client {self.id} does not read, closing")
            self.close()

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self._outbox.put_nowait(None)
        except queue.Full:
            pass

    def _write_loop(self):
        while True:
            text = self._outbox.get()
            if text is None:
                return
            try:
                self.sock.sendall(text.encode("utf-8", errors="replace"))
            except OSError:
                self.close()
                return

    def lines(self):
        """Received lines without their line feed, until the connection ends."""
        pending = b""
        dropping = False
        while True:
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            pending += chunk
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                if dropping:
                    dropping = False
                    continue
                if len(raw) > self.MAX_LINE:
                    log("game", f"client {self.id}: line of {len(raw)} bytes dropped")
                    continue
                yield raw.decode("utf-8", errors="replace")
            if len(pending) > self.MAX_LINE:
                if not dropping:
                    log("game", f"client {self.id}: line of more than {self.MAX_LINE} bytes dropped")
                dropping = True
                pending = b""


class GameServer:
    """The game server component."""

    # Slot, item, count.
    STARTER_INVENTORY = [(0, 1, 64), (1, 5, 32), (2, 17, 8), (3, 3, 16), (9, 12, 4)]
    HUD_VALUES = [("health", "1.00"), ("mana", "0.75"), ("gold", "120")]
    SPAWN_Y = 52.0

    def __init__(self, host=DEFAULT_HOST, port=DEFAULT_GAME_PORT, day_length=DEFAULT_DAY_LENGTH, log_path=None):
        self.host = host
        self.port = port
        self.day_length = day_length
        self._log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self._lock = threading.Lock()
        self._clients = {}
        self._next_id = 1
        self._started = time.monotonic()
        self._server = None
        self._thread = None
        self._handlers = {"P": self._on_pose, "N": self._on_name, "T": self._on_chat, "V": self._on_version}

    # Component interface.

    def start(self):
        game = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                game._serve(self.request)

        class Server(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        self._server = Server((self.host, self.port), Handler)
        self.port = self._server.server_address[1]
        # The poll interval bounds how long stop() waits for the accept loop.
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,), daemon=True)
        self._thread.start()
        log("game", f"listening on {self.host}:{self.port}")

    def stop(self):
        if self._server:
            self._server.shutdown()
            self._server.server_close()
        with self._lock:
            clients = list(self._clients.values())
        for c in clients:
            c.close()
        if self._log_file:
            with self._lock:
                self._log_file.close()
                self._log_file = None

    # Connections.

    def _serve(self, sock):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self._lock:
            conn = GameConnection(sock, self._next_id)
            self._next_id += 1
            others = list(self._clients.values())
            self._clients[conn.id] = conn
        log("game", f"client {conn.id} connected")
        for line in self._welcome(conn, others):
            conn.send(line)
        try:
            for line in conn.lines():
                self._record(conn.id, line)
                self._handle(conn, line)
        finally:
            with self._lock:
                self._clients.pop(conn.id, None)
            conn.close()
            self._broadcast(conn, f"D,{conn.id}")
            log("game", f"client {conn.id} disconnected")

    def _welcome(self, conn, others):
        x = 2.0 * ((conn.id - 1) % 8)
        yield f"U,{conn.id},{x:.2f},{self.SPAWN_Y:.2f},0.00,0.00,0.00"
        elapsed = time.monotonic() - self._started
        yield f"E,{elapsed:.2f},{self.day_length}"
        for slot, item, count in self.STARTER_INVENTORY:
            yield f"I,{slot},{item},{count}"
        for element, value in self.HUD_VALUES:
            yield f"H,{element},{value}"
        for other in others:
            if other.pose:
                yield f"P,{other.id},{other.pose}"
            if other.name:
                yield f"N,{other.id},{other.name}"

    def _record(self, client_id, line):
        text = f"recv {client_id}: {printable(line)}"
        log("game", text)
        with self._lock:
            if self._log_file:
                self._log_file.write(f"[game] {text}\n")
                self._log_file.flush()

    def _broadcast(self, sender, line):
        with self._lock:
            others = [c for c in self._clients.values() if c is not sender]
        for c in others:
            c.send(line)

    # Messages from a client; anything unknown or malformed is only logged.

    def _handle(self, conn, line):
        kind, comma, rest = line.partition(",")
        handler = self._handlers.get(kind)
        if handler and comma:
            handler(conn, rest.rstrip("\r"))

    def _on_version(self, conn, rest):
        pass

    def _on_pose(self, conn, rest):
        fields = [f.strip() for f in rest.split(",")]
        if len(fields) != 5:
            return
        try:
            values = [float(f) for f in fields]
        except ValueError:
            return
        if not all(math.isfinite(v) for v in values):
            return
        conn.pose = ",".join(fields)
        self._broadcast(conn, f"P,{conn.id},{conn.pose}")

    def _on_name(self, conn, rest):
        words = rest.split()
        if not words or "," in words[0]:
            return
        conn.name = words[0][:31]
        self._broadcast(conn, f"N,{conn.id},{conn.name}")

    def _on_chat(self, conn, rest):
        self._broadcast(conn, f"T,{conn.id},{rest}")


# --- Program -----------------------------------------------------------------

def parse_args(argv):
    parser = argparse.ArgumentParser(description="Local servers for Quillmere Online.")
    parser.add_argument("--host", default=DEFAULT_HOST, help="address to listen on (default %(default)s)")
    parser.add_argument("--game-port", type=int, default=DEFAULT_GAME_PORT,
                        help="game server port, 0 picks a free one (default %(default)s)")
    parser.add_argument("--game-log", metavar="FILE", help="also append every line the game server receives here")
    parser.add_argument("--day-length", type=int, default=DEFAULT_DAY_LENGTH,
                        help="seconds of one game day sent to clients (default %(default)s)")
    return parser.parse_args(argv)


def build_components(args):
    """The servers asked for on the command line, in start order."""
    return [GameServer(args.host, args.game_port, args.day_length, args.game_log)]


def main(argv=None):
    args = parse_args(argv)
    components = build_components(args)
    # Blocked before any thread starts, so that every thread inherits the mask
    # and the main thread alone takes the signal, at once, in sigwait.
    stop_signals = {signal.SIGINT, signal.SIGTERM}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    started = []
    try:
        for component in components:
            component.start()
            started.append(component)
        signal.sigwait(stop_signals)
    except OSError as e:
        print(f"[devserver] {e}", file=sys.stderr, flush=True)
        return 1
    finally:
        for component in reversed(started):
            component.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
