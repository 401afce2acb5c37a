// The shader hot reload's registry and single pass, for its own source and the tests.
#pragma once

#include "shader_reload.h"

struct ShaderReloadEntry {
    char name[32];           // program name and manifest key
    char vertex_file[64];
    char fragment_file[64];
    char vertex_path[128];   // the local sources, as registered
    char fragment_path[128];
    GLuint* program_slot;
    ShaderRefreshFn refresh;
    void* refresh_arg;
    char version[64];        // last version whose two files arrived; empty at first
    int pending;             // downloaded sources wait for the render thread
    char vertex_cache_path[256];
    char fragment_cache_path[256];
    int initial;             // the pending pair came with the first pass: cached at once when start-up runs it already
    int matches_running;     // ... and is what start-up runs: it need not wait for a pair on probation
};

// A downloaded pair waits for the render thread under its cache paths with this suffix.
inline constexpr const char* SHADER_PENDING_SUFFIX = ".pending";

// A pair on probation passes after PROBATION_MS and fails with a frame slower
// than PROBATION_FRAME_MS meanwhile, or a first frame slower than
// PROBATION_FIRST_FRAME_MS.
inline constexpr double PROBATION_MS = 3000.0;
inline constexpr double PROBATION_FRAME_MS = 100.0;
inline constexpr double PROBATION_FIRST_FRAME_MS = 250.0;
// Before a whole frame, a swapped-in pair draws TRIAL_FRAMES frames on a
// centred part whose side doubles each frame, each held to PROBATION_FRAME_MS:
// a pair whose cost grows with the pixels it covers (a loop in every pixel)
// shows it on a small part, and no frame with it takes more than about four
// times that rule before it is put back.
inline constexpr int TRIAL_FRAMES = 4;
enum class ProbationVerdict { Watching, Passed, Failed };
// The rule for a frame that took `frame_ms`, `since_swap_ms` after the swap.
ProbationVerdict probation_verdict(double since_swap_ms, double frame_ms, bool first_frame);

// Runs one pass of the poller on the calling thread (the poller must not run).
void shader_reload_poll_once();
// Cache folder for registrations made afterwards; null restores the default.
void shader_reload_set_cache_dir(const char* dir);
// Empties the registry and restores the start-up state (poller stopped).
void shader_reload_reset();
// Copies entry `index`; false when there is no such entry.
bool shader_reload_entry(int index, ShaderReloadEntry* out);
