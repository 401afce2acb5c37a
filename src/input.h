// Keyboard, mouse and movement of the local player (render thread).
#pragma once

struct FrameInput;

// Handlers of the frame's discrete input, in the input bridge's order.
void on_key(void* window, int key, int scancode, int action, int mods);
void on_char(void* window, unsigned int codepoint);
void on_mouse_button(void* window, int button, int action, int mods);
void on_scroll(void* window, double xoffset, double yoffset);

// Mouse look from this frame's motion; call before handle_movement.
void handle_mouse_input(const FrameInput& input);
// Walks, jumps or flies the local player by `dt` seconds of the keys held at
// the end of the frame.
void handle_movement(const FrameInput& input, double dt);

// The window's picture, if F2 asked for one this frame: call after everything
// is drawn and flushed, before the frame is presented.
void input_take_pending_screenshot();

// --- The handlers' logic, driven by tests without a window ---------------

// The mouse of one frame: real pointer position (while free) and the summed
// relative motion (while captured).
struct MouseFrame {
    double pointer_x, pointer_y;
    double motion_x, motion_y;
};
void input_mouse_look(const MouseFrame& frame);

// Wheel motion gathered towards the next hotbar step.
double input_wheel_accumulator();
// Whether F2 asked for a screenshot that is not taken yet.
bool input_screenshot_pending();
