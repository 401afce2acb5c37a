// The receive queue's framing, reachable without sockets, and the session's
// test hooks: for the module's own source, the unit tests and the fuzz targets.
#pragma once

#include "client.h"

#include <string>
#include <string_view>

// The receive thread appends with receive_queue_append and the render thread
// takes lines with receive_queue_take_lines, both under the module's mutex.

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

// Appends as many of the n bytes as fit; fewer than n means the queue is full
// of complete lines: offer the rest again once lines are taken out. A line
// that alone fills the queue is dropped up to its line feed (in
// dropped_lines), and so is a line holding a NUL byte (uncounted: malformed,
// like the lines the parser skips without a message).
AppendResult receive_queue_append(ReceiveQueue* q, const char* bytes, int n);
// The complete lines waiting that fit in `max_bytes` (at least one), as one
// malloc'ed NUL-terminated text (its length without the NUL in *length when
// not null); the rest stays. Null when no complete line is waiting.
char* receive_queue_take_lines(ReceiveQueue* q, int* length, int max_bytes = CLIENT_QUEUE_SIZE);

// A session's outgoing lines: the render thread pushes, the sender takes
// batches and counts back what the socket accepted, both under the module's
// mutex.
struct SendQueue {
    std::string lines;                     // waiting, in order
    size_t pose_at = std::string::npos;    // where the pose waiting starts in `lines`
    size_t pose_length = 0;
    size_t in_flight = 0;  // taken by the sender, not yet accepted by the socket
};
// Queues a line, a pose in the waiting pose's place; false, nothing queued,
// past CLIENT_SEND_LIMIT bytes unsent.
bool send_queue_push(SendQueue* q, std::string_view line, bool pose);
// Everything waiting, in order; in flight from now.
std::string send_queue_take(SendQueue* q);
// The socket accepted `bytes` of what was taken.
void send_queue_sent(SendQueue* q, size_t bytes);
// Bytes waiting or in flight.
size_t send_queue_unsent(const SendQueue& q);

// When the session's lines arrived, for judging silence: lines by whole second
// over the last TALK_WINDOW_SECONDS.
inline constexpr int TALK_WINDOW_SECONDS = 30;
struct Arrivals {
    double first = -1.0;  // clock seconds of the first line; -1: none yet
    double last = -1.0;
    int lines[TALK_WINDOW_SECONDS] = {};
    long long second[TALK_WINDOW_SECONDS] = {};  // the whole second each slot counts
};
void arrivals_note(Arrivals* a, double now, int lines);
// Whether the server had been talking when its last line came:
// TALK_WINDOW_SECONDS lines in the half minute before.
bool arrivals_talking(const Arrivals& a);

// The render thread's watch of a session, judged once a frame from the clock,
// the arrivals and the unacknowledged data.
struct SilenceWatch {
    double stall_since = -1.0;  // since when sent bytes stay unacknowledged; -1: none wait
    unsigned long long acknowledged = 0;
};
struct SilenceVerdict {
    double silent_seconds;  // how long the server has been silent or not reading; 0: it answers
    bool lost;              // its lines stayed unread for CLIENT_DEAD_PEER_SECONDS
};
SilenceVerdict silence_judge(SilenceWatch* watch, const Arrivals& arrivals, double now, size_t pending,
                             unsigned long long acknowledged);

// client_connect with another time-out.
void client_connect_within(const char* host, int port, int timeout_ms);
// Bytes waiting in the live session's queue (0 when no session runs).
int client_queued_bytes();
// Bytes the live session has not yet handed to its socket.
size_t client_unsent_bytes();
// Forgets the last pose sent, as at program start.
void client_forget_last_pose();
