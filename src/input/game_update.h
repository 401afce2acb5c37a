// What a game frame does with its input: the chat and command line, the
// hotbar, the view and overlay toggles, mouse capture and look, the touch
// controls, the game controller and the local player's movement. Render thread
// only.
#pragma once

#include <string>
#include <vector>

struct FrameInput;
struct GameModel;
struct PlayerState;

// The handlers of the frame's discrete input; `model` is the GameModel they
// work on.
void on_key(void* model, int key, int scancode, int action, int mods);
void on_char(void* model, unsigned int codepoint);
void on_mouse_button(void* model, int button, int action, int mods);
void on_scroll(void* model, double xoffset, double yoffset);

// What a frame's input asks of the session beyond the game state it changed.
struct FrameRequests {
    std::vector<std::string> say;  // lines for the game server: chat, and slash lines no command took
    bool screenshot = false;       // F2: the frame's picture, once drawn
    bool new_server = false;       // the online command: a new session with the server now in the record
};
// The discrete input through the handlers in arrival order, then mouse look
// and `dt` seconds of movement.
FrameRequests game_update(FrameInput input, double dt, GameModel* m);
// What the handlers asked since the last call (or game_update), handed out once.
FrameRequests input_take_requests();

// --- The handlers' logic, driven by tests without a window ---------------

// The real pointer position (read while free) and the frame's summed relative
// motion (while captured).
struct MouseFrame {
    double pointer_x, pointer_y;
    double motion_x, motion_y;
};
void input_mouse_look(const MouseFrame& frame, PlayerState* me);

// Wheel motion gathered towards the next hotbar step.
double input_wheel_accumulator();
