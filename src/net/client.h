// The game server connection: one TCP socket, a receive thread that queues
// every received byte, a sender thread that drains the outgoing queue, and
// the four messages the client sends (V, A, P, T). All operations run on the
// render thread and none of them waits on the network; while the module is
// disabled each of them returns at once and does nothing.
#pragma once

#include <cstddef>
#include <string>

// Bytes the receive queue holds, the NUL behind the waiting bytes included.
inline constexpr int CLIENT_QUEUE_SIZE = 1 << 20;
// How long a connect may take before the client gives up.
inline constexpr int CLIENT_CONNECT_TIMEOUT_MS = 10000;

// How long the kernel waits on a peer that no longer answers before it
// reports the connection dead.
inline constexpr double CLIENT_DEAD_PEER_SECONDS = 30.0;

// Bytes that may wait unsent before the connection counts as lost: a server
// that stopped reading.
inline constexpr size_t CLIENT_SEND_LIMIT = 1 << 20;

void client_enable();
void client_disable();
// Whether a lost connection ends the process (the default: the step's report
// and status 1, from whichever thread saw it) or is only marked, for the
// session to wait it out (client_connection_lost).
void client_wait_out_losses(bool wait_out);

enum class ClientConnect { Pending, Connected, Failed };
// Starts resolving `host` (name or dotted IPv4) and connecting a TCP socket to
// it in the background, giving up after `timeout_ms`.
void client_connect_begin(const char* host, int port, int timeout_ms = CLIENT_CONNECT_TIMEOUT_MS);
// Where the connect stands. Connected: the socket is there and the sender
// runs. Failed: client_connect_failure holds the step's report in perror's
// form ("gethostbyname: ...", "socket: ...", "connect: Connection refused", a
// server that never answers as "connect: Connection timed out").
ClientConnect client_connect_poll();
const std::string& client_connect_failure();
// Abandons a connect under way (it then counts as Failed).
void client_connect_cancel();
// Connects and waits for it, at most CLIENT_CONNECT_TIMEOUT_MS; a failure
// writes the report and ends the process with status 1. For tools and tests:
// the client itself never waits on the render thread.
void client_connect(const char* host, int port);
// Allocates an empty receive queue and starts the receive thread. A receive
// failure while the session runs is a lost connection ("recv").
void client_start();
// Ends the session: cancels a connect under way, stops and joins the receive
// and sender threads, closes the socket and drops what was not sent. Returns
// promptly also when the server sends or reads nothing.
void client_stop();
// Queues `text` (without its NUL) for the sender, in order. A send that fails
// ("client_sendall"), or more than CLIENT_SEND_LIMIT bytes waiting unsent, is
// a lost connection.
void client_send(const char* text);
// Whether the session's connection was lost while losses are waited out, and
// the report of how ("recv: Connection reset by peer", ...).
bool client_connection_lost();
std::string client_loss_report();

// How long a lost connection is waited out before it counts as fatal.
inline constexpr double CLIENT_RECONNECT_LIMIT_SECONDS = 60.0;
// Seconds after a loss at which try `attempt` (1, 2, ...) starts: the waits
// between tries are 1, 2, 4 and 8 s, then 8 s again and again.
double client_reconnect_delay(int attempt);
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
// small distance of the last pose sent (which is kept across sessions). Only
// the newest pose waits to be sent: a newer one replaces it.
void client_position(float x, float y, float z, float yaw, float pitch);
// "T,<text>\n"; an empty text sends nothing.
void client_talk(const char* text);
// How long before a server that had been talking and falls silent, or whose
// socket stops taking the client's lines, is shown as not answering.
inline constexpr double CLIENT_SILENCE_SECONDS = 10.0;
// Seconds the game server has not answered, once that is shown, or 0. Lines
// that stay unread for CLIENT_DEAD_PEER_SECONDS are a lost connection
// ("client_sendall: Connection timed out"). A server quiet from the start, or
// that reads what it is sent, is never taken for silent. Called once a frame
// of the game; says on standard output when the silence starts and ends.
double client_silence_seconds();
// Whether the session's connection held: the server answered (its first
// line) and the connection stayed for 10 s (up to its loss, if lost).
bool client_session_held();
inline constexpr double CLIENT_HELD_SECONDS = 10.0;

// The game connection's round trip as the kernel smooths it, in
// milliseconds; -1 without a connection.
int client_round_trip_ms();
