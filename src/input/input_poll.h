// The input bridge, the one reader of the input devices: every key press and
// release, typed character and mouse button press and release, recorded in
// arrival order as the window library delivers them, and, once a frame, the
// held keys, the pointer, the mouse's motion, the wheel and the touch points,
// all handed out as one frame-input value. A press and release that both
// arrive between two frames still count, which raylib's per-frame key and
// button state would miss. Keys become the game's actions through one table.
// Render thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <raylib.h>
#include <string_view>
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

inline constexpr int INPUT_KEY_SLOTS = 512;  // raylib's key codes are below this
inline constexpr int INPUT_MAX_TOUCHES = 10;

struct TouchPoint {
    int id;
    Vector2 position;  // screen coordinates
};

// One frame of input.
struct FrameInput {
    std::vector<InputEvent> events;  // in arrival order
    float wheel;                     // the wheel's motion, positive away from the user
    Vector2 pointer;                 // where the pointer is, in screen coordinates
    double motion_x, motion_y;       // the mouse's whole relative motion over the frame
    std::bitset<INPUT_KEY_SLOTS> keys_down;  // keys held at the end of the frame
    int touch_count;
    TouchPoint touches[INPUT_MAX_TOUCHES];
    bool focused = true;  // the window has the keyboard's focus and is not minimised
    bool window_changed;  // the window was shown, uncovered or resized: its picture must be drawn again
    bool key_down(int key) const { return key >= 0 && key < INPUT_KEY_SLOTS && keys_down[key]; }
};

// Where the handlers of the game's discrete input are; an empty one drops its events.
struct InputHandlers {
    void (*key)(void* target, int key, int scancode, int action, int mods);
    void (*character)(void* target, unsigned int codepoint);
    void (*mouse_button)(void* target, int button, int action, int mods);
    void (*scroll)(void* target, double xoffset, double yoffset);
};

// What the game's keys do. The action table binds each to one key (the
// defaults are the keys the game has always had); the options file and the
// options screen change it.
enum class Action {
    Forward, Back, Left, Right, TurnLeft, TurnRight, LookUp, LookDown, Jump,
    Fly, Chat, Command, Camera, Screenshot, ShowFps, ShowHitboxes, Inventory, HotbarPrevious, NextView, NextInset,
    PlayerList,
    Hotbar1, Hotbar2, Hotbar3, Hotbar4, Hotbar5, Hotbar6, Hotbar7, Hotbar8, Hotbar9,
    None,
};
inline constexpr size_t ACTION_COUNT = static_cast<size_t>(Action::None);
using ActionKeys = std::array<int, ACTION_COUNT>;  // the key of each action, in Action's order

// The key bound to an action (KEY_NULL for None).
int action_key(Action action);
// The action a key is bound to, None when it is bound to none.
Action key_action(int key);
// Whether the key bound to `action` is held at the end of the frame.
bool action_held(const FrameInput& input, Action action);
// An action's name in the options file ("forward", "hotbar_1"); null for None.
const char* action_name(Action action);
// The action of that name; None when there is none.
Action action_named(std::string_view name);
ActionKeys action_default_keys();
ActionKeys action_keys();
// Binds every action to its key in `keys` (render thread).
void action_set_keys(const ActionKeys& keys);

// Starts recording (once, after the window is open).
void input_poll_install();
// Records one event of the window library's queue; what it does not know is left out.
void input_poll_record(const SDL_Event& event);
// The frame's input: every event recorded since the last call, in order,
// and the devices' state now. Called once a frame, by whichever screen runs.
FrameInput input_poll_take();
// Forgets what was recorded: a screen that starts reading input does not act
// on presses meant for the one before it.
void input_poll_discard();
// Delivers one frame of input to `handlers` in arrival order (key presses
// only, with their modifiers; characters; button presses and releases), then
// the wheel.
// The keys a frame holds: none while the window lacks the focus, and the
// keys held when it lost it count as released until they are pressed again
// (their release may never reach a window without the focus). `stale`
// carries that from frame to frame.
std::bitset<INPUT_KEY_SLOTS> input_held_keys(const std::bitset<INPUT_KEY_SLOTS>& device_down, bool focused,
                                             const std::vector<InputEvent>& events,
                                             std::bitset<INPUT_KEY_SLOTS>* stale);

void input_dispatch(const FrameInput& input, const InputHandlers& handlers, void* target = nullptr);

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
bool input_pressed(const FrameInput& input, int key);
// Whether the frame asks to skip what is showing: a press of any key but
// F11 (which switches the window mode everywhere), of a mouse button, or a
// touch.
bool input_skip_requested(const FrameInput& input);
