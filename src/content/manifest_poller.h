// The poller of a live-content manifest (textures, shaders, HUD, music): a
// Poller thread fetches the kind's manifest at once and then every period, and
// hands each that arrives to the kind's reader. Every kind follows two rules:
// - the first pass is the first manifest to arrive after the start: a failed
//   fetch teaches nothing, nor spends it;
// - a failed fetch (no transfer, a status other than 200, no body) hands
//   nothing on and changes nothing; it is logged with the kind's own line, if
//   it has one. The next period tries again.
#pragma once

#include "background.h"

#include <atomic>
#include <chrono>

// Runs on the poller's thread or the caller of manifest_poller_fetch;
// `first_pass`: the first since the start.
using ManifestReader = void (*)(const char* manifest, bool first_pass);

// What one kind of live content polls.
struct ManifestKind {
    const char* tag;                // of the log lines, "[tag] ..."
    const char* path;               // under the content server's base URL, from its '/'
    std::chrono::seconds period;
    const char* fetch_failed_line;  // written as it stands to standard error; null: none
    ManifestReader read;
    // Other work of the kind's thread, run first in every pass (also one a
    // wake brought early); null: none.
    void (*each_pass)();
};

// first_pass is shared by the poller's thread and the one that resets it;
// next_fetch and thread are the owner's.
struct ManifestPoller {
    const ManifestKind kind;
    std::atomic<bool> first_pass{true};
    std::chrono::steady_clock::time_point next_fetch{};  // the poller's thread only, once started
    Poller thread;
};

// Starts the thread (its owner's thread), the next manifest a first pass;
// false, logged, when it did not start. A poller that already runs is left as
// it is: true.
bool manifest_poller_start(ManifestPoller& poller);
// Fetches and hands over the manifest now, on the calling thread, by the rules
// above; no other pass may run meanwhile.
void manifest_poller_fetch(ManifestPoller& poller);
// Runs the next pass now, or right after the one in progress (any thread); the
// manifest only when its period is over.
void manifest_poller_wake(ManifestPoller& poller);
// Sleeps on the poller's thread, cut short only by the stop; false once stopped.
bool manifest_poller_sleep(ManifestPoller& poller, std::chrono::milliseconds duration);
bool manifest_poller_running(const ManifestPoller& poller);
// Stops the thread promptly (a transfer in progress is abandoned) and waits for it.
void manifest_poller_stop(ManifestPoller& poller);
// The next manifest to arrive is a first pass again (the thread must not run).
void manifest_poller_reset(ManifestPoller& poller);
