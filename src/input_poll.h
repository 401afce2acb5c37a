// The input bridge: every key press and release, typed character and mouse
// button press and release, recorded in arrival order as the window library
// delivers them, and handed out once a frame. A press and release that both
// arrive between two frames still count, which raylib's per-frame key and
// button state would miss. Render thread only.
#pragma once

#include <vector>

union SDL_Event;

enum class InputKind { KeyPress, KeyRelease, Character, ButtonPress, ButtonRelease };

// Modifier bits of a key event.
inline constexpr int INPUT_MOD_SHIFT = 1;
inline constexpr int INPUT_MOD_CONTROL = 2;
inline constexpr int INPUT_MOD_ALT = 4;

struct InputEvent {
    InputKind kind;
    int code;   // raylib key, code point, or button (0 left, 1 right, 2 middle)
    int mods;   // INPUT_MOD_* bits held at a key event
    float x, y;  // pointer position of a button event, in screen coordinates
};

// One frame of input: the recorded events and the wheel's motion.
struct PolledInput {
    std::vector<InputEvent> events;
    float wheel;
};

// Starts recording (once, after the window is open).
void input_poll_install();
// Records one event of the window library's queue; what it does not know is left out.
void input_poll_record(const SDL_Event& event);
// Every event recorded since the last call, in order, with the frame's wheel motion.
PolledInput input_poll_take();
// Forgets what was recorded: a screen that starts reading input does not act
// on presses meant for the one before it.
void input_poll_discard();
// Takes the frame's input and delivers it to the installed callbacks.
void input_poll_events();
// Delivers one frame of input in arrival order (key presses only, with their
// modifiers; characters; button presses and releases), then the wheel.
void input_dispatch(const PolledInput& input);

// Time a held key waits before it repeats, and the time between repeats.
inline constexpr double KEY_REPEAT_DELAY = 0.4;
inline constexpr double KEY_REPEAT_INTERVAL = 0.04;

struct KeyRepeat {
    bool held;
    double next;  // clock time of the next repeat
};

// Repeats of a key due at `now`: `pressed` tells whether the frame brought a
// press of it, `down` whether it is held at the end of the frame.
int key_repeat_step(KeyRepeat* repeat, bool pressed, bool down, double now);
// Whether the frame brought a press of `key`.
bool input_pressed(const PolledInput& input, int key);
