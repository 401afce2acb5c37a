// The game server connection: one TCP socket, a receive thread that queues
// every byte received, a sender thread that drains the outgoing queue, and the
// client's four messages (V, A, P, T). Every operation is the render thread's
// and none waits on the network; while the module is disabled each returns at
// once and does nothing.
#pragma once

#include <cstddef>
#include <string>

// Bytes the receive queue holds, the NUL behind the waiting bytes included.
inline constexpr int CLIENT_QUEUE_SIZE = 1 << 20;
// How long a connect may take before the client gives up.
inline constexpr int CLIENT_CONNECT_TIMEOUT_MS = 10000;

// How long the kernel waits on a peer that no longer answers before it reports
// the connection dead.
inline constexpr double CLIENT_DEAD_PEER_SECONDS = 30.0;

// Bytes that may wait unsent before the connection counts as lost: a server
// that stopped reading.
inline constexpr size_t CLIENT_SEND_LIMIT = 1 << 20;

void client_enable();
void client_disable();
// Whether a lost connection is only marked (client_connection_lost) for the
// session to wait out, or, as by default, ends the process with the step's
// report and status 1 from whichever thread saw it.
void client_wait_out_losses(bool wait_out);

enum class ClientConnect { Pending, Connected, Failed };
// Starts resolving `host` (name or dotted IPv4) and connecting to it in the
// background, giving up after `timeout_ms`.
void client_connect_begin(const char* host, int port, int timeout_ms = CLIENT_CONNECT_TIMEOUT_MS);
// Connected: the socket is there and the sender runs. Failed:
// client_connect_failure has the report in perror's form ("gethostbyname:
// ...", "socket: ...", "connect: Connection refused", "connect: Connection
// timed out" for no answer).
ClientConnect client_connect_poll();
const std::string& client_connect_failure();
// Abandons a connect under way (it then counts as Failed).
void client_connect_cancel();
// Connects and waits, at most CLIENT_CONNECT_TIMEOUT_MS; a failure writes the
// report and exits with status 1. For tools and tests: the client itself never
// waits on the render thread.
void client_connect(const char* host, int port);
// Starts the receive thread on a new empty queue; a receive failure from then
// on is a lost connection ("recv").
void client_start();
// Ends the session: cancels a connect under way, joins both threads, closes
// the socket and drops what was not sent. Prompt also when the server sends or
// reads nothing.
void client_stop();
// Queues `text` for the sender, in order; a failed send ("client_sendall"), or
// over CLIENT_SEND_LIMIT bytes unsent, is a lost connection.
void client_send(const char* text);
// Whether the connection was lost while losses are waited out, and how ("recv:
// Connection reset by peer", ...).
bool client_connection_lost();
std::string client_loss_report();

// How long a lost connection is waited out before it counts as fatal.
inline constexpr double CLIENT_RECONNECT_LIMIT_SECONDS = 60.0;
// Seconds after a loss at which try `attempt` (1, 2, ...) starts: waits of 1,
// 2, 4 and 8 s between tries, then 8 s on.
double client_reconnect_delay(int attempt);
// Bytes of complete lines a frame takes at most: a server sending faster than
// the game applies waits on its socket.
inline constexpr int CLIENT_RECV_FRAME_BYTES = 512 * 1024;
// The complete lines waiting, in order with their line feeds, up to
// CLIENT_RECV_FRAME_BYTES (the rest waits), as one malloc'ed text the caller
// frees; null when none waits. A line holding a NUL byte is malformed and
// never handed out.
char* client_recv();
// "V,<version>\n".
void client_version(int version);
// "A,<token>\n", right after the version line; nothing for an empty token or
// one holding ',', '\r' or '\n' (it would change the line or start another).
// The token is never logged.
void client_identify(const char* token);
// "P,x,y,z,yaw,pitch\n" with two decimals, unless near the last pose sent
// (kept across sessions); a newer pose replaces one still waiting to be sent.
void client_position(float x, float y, float z, float yaw, float pitch);
// "T,<text>\n"; an empty text sends nothing.
void client_talk(const char* text);
// How long a server that was talking may fall silent, or its socket stop
// taking lines, before it shows as silent.
inline constexpr double CLIENT_SILENCE_SECONDS = 10.0;
// Once a frame: seconds the server has not answered once that shows, else 0; a
// server quiet from the start, or that reads its lines, is never silent. Lines
// unread for CLIENT_DEAD_PEER_SECONDS are a loss ("client_sendall: Connection
// timed out"). Says on standard output when the silence starts and ends.
double client_silence_seconds();
// Whether the connection held: the server answered (its first line) and it
// stayed CLIENT_HELD_SECONDS (up to a loss).
bool client_session_held();
inline constexpr double CLIENT_HELD_SECONDS = 10.0;

// The game connection's round trip as the kernel smooths it, in milliseconds;
// -1 without a connection.
int client_round_trip_ms();
