// The on-screen touch controls, laid out by the HUD manifest's
// "touch_controls" section: a joystick that walks, buttons that jump, open the
// backpack, step the hotbar and switch flying (the break button has no action
// and is not drawn, but keeps its place), and a drag anywhere else turns the
// view.
#pragma once

#include <raylib.h>

struct FrameInput;

// A control's centre as fractions of the screen width (x) and height (y);
// radii in pixels.
struct TouchJoystick {
    float x, y, radius, knob_radius;
};
struct TouchButton {
    float x, y, radius;
};
struct TouchControlsConfig {
    int enabled;
    TouchJoystick joystick;
    TouchButton jump_button;
    TouchButton break_button;
    TouchButton inventory_button;
    TouchButton next_item_button;
    TouchButton fly_button;
};

// Logs the module's start (render thread, at start-up).
void touch_controls_init();
// Any thread; `text` may be null. Members missing or not numbers keep their
// values; a changed layout is logged.
void touch_controls_apply_manifest(const char* text);

// Render thread. Shown from a touch until a key, a mouse button or the wheel
// is used (the touch_controls option: auto, always or never; a manifest
// switching them off hides them in auto), then the frame's touches act on them
// in arrival order. A finger no longer down lets go of what it held.
void touch_controls_update(const FrameInput& input, float screen_width, float screen_height);
// Draws the shown controls over the game (render thread, inside a frame).
void touch_controls_draw(float screen_width, float screen_height);
// The joystick's offset, each -1..1 as the movement keys give it (S - W, D -
// A); its length, at most 1, is the speed.
void touch_controls_get_movement(float* forward_back, float* sideways);
// Pixels dragged this frame by the finger that turns the view.
Vector2 touch_controls_look();
// Whether a finger holds the jump button, or tapped it this frame.
bool touch_controls_jump_pressed();
// Taps of a button this frame.
int touch_controls_fly_pressed();
int touch_controls_inventory_pressed();
int touch_controls_next_item_pressed();

// ---- Internal, for the tests. ----

enum class TouchControl { None, Joystick, Jump, Break, Inventory, NextItem, Fly };

// Whether the controls are shown, and so taken.
bool touch_controls_shown();
// A copy of the current layout; any thread.
TouchControlsConfig touch_controls_config();
// The control under the point (pixels) at this screen size, tested: joystick,
// jump, break, inventory, next, fly.
TouchControl touch_controls_hit(float x, float y, float screen_width, float screen_height);
// Back to the start layout, hidden, nothing held.
void touch_controls_reset();
