// The frame rate: counted over whole one-second windows for the HUD's status
// line, and raylib's own count as the F3 text. Render thread.
#pragma once

struct FpsCounter {
    unsigned int fps;     // frames per second of the last full counting window
    unsigned int frames;  // frames counted in the current window
    double since;         // clock time the current window began
};
// Counts one frame at the window clock.
void update_fps(FpsCounter* counter);
// Same, at a given clock time.
void update_fps_at(FpsCounter* counter, double now);
// "FPS: %d" top left, inside a frame, then the game connection's round trip
// ("ping 42 ms") unless `ping_ms` < 0.
void draw_fps_overlay(int ping_ms);
