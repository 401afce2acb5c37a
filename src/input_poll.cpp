#include "input_poll.h"

#include "raylib_compat.h"

#include <raylib.h>

namespace {

constexpr int PRESS = 1;
constexpr int RELEASE = 0;

// Button states of the previous poll: left, right, middle. They persist across
// sessions, so a button held when the game starts reports a press.
bool prev_mouse[3] = {false, false, false};

PolledInput read_raylib_input() {
    PolledInput input = {};
    for (int key = GetKeyPressed(); key != 0; key = GetKeyPressed()) input.keys.push_back(key);
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) input.characters.push_back(static_cast<unsigned>(c));
    input.buttons_down[0] = IsMouseButtonDown(MOUSE_BUTTON_LEFT);
    input.buttons_down[1] = IsMouseButtonDown(MOUSE_BUTTON_RIGHT);
    input.buttons_down[2] = IsMouseButtonDown(MOUSE_BUTTON_MIDDLE);
    input.wheel = GetMouseWheelMove();
    return input;
}

}  // namespace

void input_dispatch(const PolledInput& input) {
    for (int key : input.keys) {
        if (g_compat_key_callback) g_compat_key_callback(nullptr, key, 0, PRESS, 0);
    }
    for (unsigned int c : input.characters) {
        if (g_compat_char_callback) g_compat_char_callback(nullptr, c);
    }
    if (g_compat_mouse_callback) {
        for (int button = 0; button < 3; button++) {
            if (input.buttons_down[button] && !prev_mouse[button]) g_compat_mouse_callback(nullptr, button, PRESS, 0);
            if (!input.buttons_down[button] && prev_mouse[button]) g_compat_mouse_callback(nullptr, button, RELEASE, 0);
        }
    }
    for (int button = 0; button < 3; button++) prev_mouse[button] = input.buttons_down[button];
    // A NaN counts as motion too: it is not equal to 0.
    if (input.wheel != 0.0f && g_compat_scroll_callback) {
        g_compat_scroll_callback(nullptr, 0.0, static_cast<double>(input.wheel));
    }
}

void input_poll_events() { input_dispatch(read_raylib_input()); }
