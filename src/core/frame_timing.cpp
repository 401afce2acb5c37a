/*
 * Times frames only when QUILLMERE_FRAME_TIMES is exactly "1", which is read once. Each tick
 * measures the gap since the last one and prints the longest once a second has passed.
 */
#include "frame_timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto REPORT_PERIOD = std::chrono::seconds(1);

bool enabled() {
    static const bool on = [] {
        const char* value = std::getenv("QUILLMERE_FRAME_TIMES");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

Clock::time_point g_last_frame;
Clock::time_point g_last_report;
Clock::duration g_longest{};
int g_frames = 0;

}  // namespace

void frame_timing_tick() {
    if (!enabled()) return;
    const Clock::time_point now = Clock::now();
    if (g_frames++ > 0 && now - g_last_frame > g_longest) g_longest = now - g_last_frame;
    if (g_frames == 1) g_last_report = now;
    g_last_frame = now;
    if (now - g_last_report < REPORT_PERIOD) return;
    std::printf("[frames] mas larga: %.1f ms de %d\n",
                std::chrono::duration<double, std::milli>(g_longest).count(), g_frames - 1);
    g_last_report = now;
    g_longest = {};
    // Resetting to 1, not 0, makes this tick the next second's first frame, so the gap after it
    // still counts. For example, 61 ticks print "de 60".
    g_frames = 1;
}
