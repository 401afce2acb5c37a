// Turns raylib's polled input into the callback events of raylib_compat.
#pragma once

#include <vector>

// One frame of raylib's input, as the bridge reads it.
struct PolledInput {
    std::vector<int> keys;                  // key presses, in queue order
    std::vector<unsigned int> characters;   // typed code points, in queue order
    bool buttons_down[3];                   // left, right, middle
    float wheel;                            // vertical wheel motion
};

// Drains raylib's key and character queues, compares the buttons with the
// previous poll and calls the installed callbacks (render thread, once a frame).
void input_poll_events();
// Delivers one frame of input: key presses, then characters, then button
// changes (left, right, middle), then the wheel.
void input_dispatch(const PolledInput& input);
