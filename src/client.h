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
