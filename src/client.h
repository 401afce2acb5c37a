// The game server connection: one TCP socket, a receive thread that queues
// every received byte, and the four messages the client sends (V, A, P, T).
// All operations run on the render thread; while the module is disabled each
// of them returns at once and does nothing.
#pragma once

// Bytes the receive queue holds, the NUL behind the waiting bytes included.
inline constexpr int CLIENT_QUEUE_SIZE = 1 << 20;
// How long a connect may take before the client gives up.
inline constexpr int CLIENT_CONNECT_TIMEOUT_MS = 10000;

void client_enable();
void client_disable();
// Resolves `host` (name or dotted IPv4) and connects a TCP socket to it,
// waiting at most CLIENT_CONNECT_TIMEOUT_MS. Returns only on success: a
// failure reports its step with perror ("gethostbyname", "socket", "connect",
// a server that never answers as "connect: Connection timed out") and ends
// the process with status 1.
void client_connect(const char* host, int port);
// Allocates an empty receive queue and starts the receive thread. A receive
// failure while the session runs reports "recv" and ends the process with status 1.
void client_start();
// Ends the session: stops and joins the receive thread, closes the socket and
// releases the queue. Returns promptly also when the server sends nothing.
void client_stop();
// Sends every byte of `text` (without its NUL); a failure reports
// "client_sendall" and ends the process with status 1.
void client_send(const char* text);
// Complete lines a frame takes at most: a server that sends faster than the
// game can apply waits on its socket instead of freezing the frames.
inline constexpr int CLIENT_RECV_FRAME_BYTES = 512 * 1024;
// The complete lines waiting, in arrival order, each with its line feed, up to
// CLIENT_RECV_FRAME_BYTES (the rest waits for the next call), as one malloc'ed
// NUL-terminated text the caller frees; null when none is waiting. A received
// line holding a NUL byte is malformed and never handed out.
char* client_recv();
// "V,<version>\n".
void client_version(int version);
// "A,<token>\n": tells the game server whose session this is. Sent right
// after the version line; nothing for an empty token or one holding a comma,
// a carriage return or a line feed (it would change the line or start
// another). The token is never logged.
void client_identify(const char* token);
// "P,x,y,z,yaw,pitch\n" with two decimals each, unless the pose is within a
// small distance of the last pose sent (which is kept across sessions).
void client_position(float x, float y, float z, float yaw, float pitch);
// "T,<text>\n"; an empty text sends nothing.
void client_talk(const char* text);

// --- Internal: the receive queue's framing, reachable without sockets -------
// The receive thread appends with receive_queue_append and the render thread
// takes lines with receive_queue_take_lines, both under the module's mutex.
// Exposed for the unit tests and the fuzz targets.

struct ReceiveQueue {
    char* data;       // `capacity` bytes; the byte behind the waiting ones is NUL, no waiting one is
    int size;         // bytes waiting
    int capacity;
    bool discarding;  // dropping the rest of a line (overlong, or holding a NUL) up to its line feed
};

struct AppendResult {
    int taken;          // bytes consumed (copied or dropped) from the offered ones
    int dropped_lines;  // lines dropped because they can never fit the queue
};

// Appends as many of the n bytes as fit. When fewer than n are taken the
// queue is full of complete lines: offer the rest again after lines were
// taken out. A line that alone fills the queue is dropped up to its line feed
// (counted in dropped_lines), and so is a line holding a NUL byte (not counted:
// it is malformed, like the lines the parser skips without a message).
AppendResult receive_queue_append(ReceiveQueue* q, const char* bytes, int n);
// The complete lines waiting that fit in `max_bytes` (at least one line), as
// one malloc'ed NUL-terminated text (its length without the NUL in *length
// when not null); the rest stays. Null when no complete line is waiting.
char* receive_queue_take_lines(ReceiveQueue* q, int* length, int max_bytes = CLIENT_QUEUE_SIZE);

// client_connect with another time-out.
void client_connect_within(const char* host, int port, int timeout_ms);
// Bytes waiting in the live session's queue (0 when no session runs).
int client_queued_bytes();
// Forgets the last pose sent, as at program start.
void client_forget_last_pose();
