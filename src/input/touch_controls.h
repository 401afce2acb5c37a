// Layout of the on-screen touch controls (a movement joystick and five round
// buttons), which a "touch_controls" section of the HUD manifest can
// override, and the test of whether a touch point lies on one of them.
#pragma once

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
// Applies the "touch_controls" section of a manifest text (may be null); any
// thread. Members that are missing or not numbers keep their values; a
// changed layout is logged.
void touch_controls_apply_manifest(const char* text);

// ---- Internal, for the tests. ----

// A copy of the current layout.
TouchControlsConfig touch_controls_config();
// Whether the point (pixels) lies on a control for this screen size.
int touch_controls_hit(float x, float y, float screen_width, float screen_height);
// Back to the start layout.
void touch_controls_reset();
