/*
 * Keeps a whole-second frame rate in FpsCounter and draws raylib's own rate, with an optional
 * ping, as two-tone text.
 */
#include "fps_counter.h"

#include <cmath>
#include <cstdio>
#include <raylib.h>

void update_fps(FpsCounter* counter) { update_fps_at(counter, GetTime()); }

void update_fps_at(FpsCounter* counter, double now) {
    counter->frames++;
    double elapsed = now - counter->since;
    // A window closes at the first frame a second or more after `since`: for example 75 frames
    // over 1.25 s gives lround(60.0) = 60.
    if (elapsed >= 1.0) {
        counter->fps = static_cast<unsigned int>(std::lround(counter->frames / elapsed));
        counter->frames = 0;
        counter->since = now;
    }
}

void draw_fps_overlay(int ping_ms) {
    char text[48];
    if (ping_ms >= 0) {
        std::snprintf(text, sizeof text, "FPS: %d  ping %d ms", GetFPS(), ping_ms);
    } else {
        std::snprintf(text, sizeof text, "FPS: %d", GetFPS());
    }
    DrawText(text, 10, 10, 20, Color{0, 228, 48, 255});
    DrawText(text, 11, 11, 20, Color{0, 80, 0, 255});
}
