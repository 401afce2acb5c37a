// The poller of a live-content manifest (textures, shaders, HUD, music): a
// Poller thread fetches the kind's manifest from the content server at once
// and then once every period, and hands each manifest that arrives to the
// kind's reader. Every kind follows the same two rules:
// - the first pass is the first manifest that arrives after the start: a
//   failed fetch teaches nothing of what the server holds, so it does not
//   spend it;
// - a failed fetch (no transfer, a status other than 200, no body) hands
//   nothing on and changes nothing of the kind; it is logged with the kind's
//   own line, and a kind without one stays silent. The next period tries again.
#pragma once

#include "background.h"

#include <atomic>
#include <chrono>

// Reads a manifest that arrived (the poller's thread, or the caller of
// manifest_poller_fetch). `first_pass`: the first to arrive since the start.
using ManifestReader = void (*)(const char* manifest, bool first_pass);

// What one kind of live content polls.
struct ManifestKind {
    const char* tag;                // of the log lines, "[tag] ..."
    const char* path;               // under the content server's base URL, from its '/'
    std::chrono::seconds period;
    const char* fetch_failed_line;  // written as it stands to standard error; null: none
    ManifestReader read;
    // Other work of the kind's thread, run first in every pass, also in one a
    // wake brought early; null when the kind has none.
    void (*each_pass)();
};

// One kind's poller. The first-pass flag is shared by the poller's thread and
// the one that resets it; the fetch time and the thread are the owner's.
struct ManifestPoller {
    const ManifestKind kind;
    std::atomic<bool> first_pass{true};
    std::chrono::steady_clock::time_point next_fetch{};  // the poller's thread only, once started
    Poller thread;
};

// Starts the thread (its owner's thread) and makes the next manifest a first
// pass; false, logged, when it did not start. A poller that already runs is
// left as it is: true.
bool manifest_poller_start(ManifestPoller& poller);
// Fetches the manifest now, on the calling thread, and hands it to the reader
// by the rules above; no other pass may run meanwhile.
void manifest_poller_fetch(ManifestPoller& poller);
// Runs the next pass now, or right after the one in progress (any thread):
// its each_pass work runs, the manifest only when its period is over.
void manifest_poller_wake(ManifestPoller& poller);
// Sleeps on the poller's thread, cut short only by the stop; false once stopped.
bool manifest_poller_sleep(ManifestPoller& poller, std::chrono::milliseconds duration);
bool manifest_poller_running(const ManifestPoller& poller);
// Stops the thread promptly (a transfer in progress is abandoned) and waits for it.
void manifest_poller_stop(ManifestPoller& poller);
// The next manifest to arrive is a first pass again (the thread must not run).
void manifest_poller_reset(ManifestPoller& poller);
