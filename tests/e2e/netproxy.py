"""A TCP proxy on loopback that plays a bad network between the client and
a server: each direction of it can hold every chunk back by a delay with
jitter, cap its bandwidth, or freeze, at any time, on the connections already
open as on the new ones.

"up" is what the client sends to the server, "down" what comes back.

A delayed chunk is never delivered before an earlier one of its connection
and direction: the jitter spreads the chunks' delays, not their order. The
cap is a line shared by every connection of the direction. A frozen
direction neither reads nor writes, and its sockets stay open; with a small
receive buffer (set on the sockets before they connect) the sender's own
queue fills up and its sends block, as on a line that went silent.
"""
import random
import socket
import threading
import time
from collections import deque

UP = "up"
DOWN = "down"
BOTH = (UP, DOWN)
READ_SIZE = 65536
# What a direction of a connection holds read but not yet delivered before it
# stops reading: beyond it the sender feels the slow line as a full window.
QUEUE_LIMIT = 1 << 20
# A capped direction writes at most this share of a second's bytes at once,
# so that the rate holds over short spans too.
PIECES_PER_SECOND = 20


def _directions(direction):
    if direction is None:
        return BOTH
    if direction not in BOTH:
        raise ValueError(f"direction is '{UP}', '{DOWN}' or None, not {direction!r}")
    return (direction,)


class _Line:
    """The settings and the counters of one direction."""

    def __init__(self):
        self.delay = 0.0
        self.jitter = 0.0
        self.rate = None      # bytes per second; None: as fast as loopback goes
        self.free_at = 0.0    # when the capped line may send again
        self.frozen = False
        self.delivered = 0    # bytes written to the far side


class _Stream:
    """One direction of one connection: chunks read from `source`, each with
    the time it is due, written to `target` in the order read."""

    def __init__(self, source, target, line):
        self.source = source
        self.target = target
        self.line = line
        self.chunks = deque()  # [due, bytes]; b"" is the end of the stream
        self.queued = 0
        self.last_due = 0.0
        self.done = False


class Proxy:
    """Listens on a loopback port of its own (`.port`) and forwards every
    connection to 127.0.0.1:`target_port`. `receive_buffer`, when given, is
    the SO_RCVBUF of both of the proxy's sockets of each connection."""

    def __init__(self, target_port, target_host="127.0.0.1", receive_buffer=None, seed=None):
        self.target = (target_host, target_port)
        self.receive_buffer = receive_buffer
        self._random = random.Random(seed)
        self._cond = threading.Condition()
        self._lines = {UP: _Line(), DOWN: _Line()}
        self._sockets = []
        self._stopped = False
        self.connections = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Accepted sockets take the listener's buffer size, which only counts
        # from before the handshake.
        self._size_buffer(self.listener)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"  # for an HTTP server behind it
        threading.Thread(target=self._accept, daemon=True, name=f"proxy-{self.port}").start()

    # Settings; each takes effect at once, on open connections too.

    def set_delay(self, seconds, jitter=0.0, direction=None):
        """Every chunk read from now on is delivered `seconds` +- `jitter`
        (uniform) after it was read, and never before an earlier one."""
        if jitter > seconds:
            raise ValueError("the jitter would make a delay negative")
        with self._cond:
            for d in _directions(direction):
                self._lines[d].delay, self._lines[d].jitter = seconds, jitter
            self._cond.notify_all()

    def set_bandwidth(self, bytes_per_second, direction=None):
        """Caps the direction at `bytes_per_second` (None lifts the cap)."""
        if bytes_per_second is not None and bytes_per_second <= 0:
            raise ValueError("a cap is a positive number of bytes per second")
        with self._cond:
            for d in _directions(direction):
                self._lines[d].rate = bytes_per_second
                self._lines[d].free_at = 0.0
            self._cond.notify_all()

    def freeze(self, direction=None):
        """Stops reading and writing; the sockets stay open. A chunk whose
        read was already waiting when the freeze came is read, not written."""
        self._set_frozen(direction, True)

    def thaw(self, direction=None):
        self._set_frozen(direction, False)

    def _set_frozen(self, direction, frozen):
        with self._cond:
            for d in _directions(direction):
                self._lines[d].frozen = frozen
            self._cond.notify_all()

    def delivered(self, direction):
        """The bytes written so far to the far side of `direction`."""
        with self._cond:
            return self._lines[direction].delivered

    def stop(self):
        with self._cond:
            self._stopped = True
            sockets, self._sockets = self._sockets, []
            self._cond.notify_all()
        # Shut down first: that wakes the threads blocked on the sockets.
        for s in [self.listener] + sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    # The connections.

    def _size_buffer(self, s):
        if self.receive_buffer is not None:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.receive_buffer)

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._open, args=(client,), daemon=True).start()

    def _open(self, client):
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._size_buffer(server)
        with self._cond:
            if self._stopped:
                client.close()
                server.close()
                return
            self._sockets += [client, server]
            self.connections += 1
        try:
            server.connect(self.target)
        except OSError:
            self._close_pair(client, server)
            return
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        up = _Stream(client, server, self._lines[UP])
        down = _Stream(server, client, self._lines[DOWN])
        for stream in (up, down):
            threading.Thread(target=self._read, args=(stream,), daemon=True).start()
            threading.Thread(target=self._write, args=(stream, (up, down)), daemon=True).start()

    def _close_pair(self, a, b):
        with self._cond:
            self._sockets = [s for s in self._sockets if s is not a and s is not b]
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def _read(self, stream):
        line = stream.line
        while True:
            with self._cond:
                while not self._stopped and not stream.done and (line.frozen or stream.queued >= QUEUE_LIMIT):
                    self._cond.wait()
                if self._stopped or stream.done:
                    return
            try:
                data = stream.source.recv(READ_SIZE)
            except OSError:
                data = b""
            with self._cond:
                now = time.monotonic()
                due = now + line.delay + (self._random.uniform(-line.jitter, line.jitter) if line.jitter else 0.0)
                stream.last_due = max(due, stream.last_due)
                stream.chunks.append([stream.last_due, data])
                stream.queued += len(data)
                self._cond.notify_all()
            if not data:
                return

    def _next_piece(self, stream):
        """Waits until the stream may write; returns the bytes to write, b""
        at the stream's end, None when the proxy or the connection stopped."""
        line = stream.line
        with self._cond:
            while True:
                if self._stopped or stream.done:
                    return None
                now = time.monotonic()
                if line.frozen or not stream.chunks:
                    self._cond.wait()
                    continue
                due, data = stream.chunks[0]
                if due > now:
                    self._cond.wait(due - now)
                    continue
                if not data:
                    return b""
                size = len(data)
                if line.rate is not None:
                    start = max(now, line.free_at)
                    if start > now:
                        self._cond.wait(start - now)
                        continue
                    size = min(size, max(1, int(line.rate / PIECES_PER_SECOND)))
                    line.free_at = start + size / line.rate
                piece = data[:size]
                if size < len(data):
                    stream.chunks[0][1] = data[size:]
                else:
                    stream.chunks.popleft()
                stream.queued -= size
                self._cond.notify_all()
                return piece

    def _write(self, stream, pair):
        while True:
            piece = self._next_piece(stream)
            if piece is None:
                return
            if not piece:
                # The source ended: so does the target's side, once all came.
                try:
                    stream.target.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                with self._cond:
                    stream.done = True
                    finished = all(s.done for s in pair)
                    self._cond.notify_all()
                if finished:
                    self._close_pair(stream.source, stream.target)
                return
            try:
                stream.target.sendall(piece)
                with self._cond:
                    stream.line.delivered += len(piece)
            except OSError:
                # The far side is gone: the whole connection ends.
                with self._cond:
                    for s in pair:
                        s.done = True
                    self._cond.notify_all()
                self._close_pair(stream.source, stream.target)
                return
