// The input bridge, the one reader of the input devices: their events in
// arrival order (a press and release between two frames still count, which
// raylib's per-frame state misses) and, once a frame, their state, as one
// FrameInput. Keys and the controller's buttons become the game's actions
// through one table. Render thread.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <raylib.h>
#include <string_view>
#include <vector>

union SDL_Event;

enum class InputKind {
    KeyPress, KeyRelease, Character, ButtonPress, ButtonRelease,
    TouchDown, TouchMove, TouchUp,      // a finger on the screen
    PadPress, PadRelease,               // a game controller's button
    PadConnected, PadDisconnected,      // the game controller in use came or went
};

// Modifier bits of a key event.
inline constexpr int INPUT_MOD_SHIFT = 1;
inline constexpr int INPUT_MOD_CONTROL = 2;
inline constexpr int INPUT_MOD_ALT = 4;
// A left button event a touch stands for: the screens that take clicks take
// taps, the game's mouse does not.
inline constexpr int INPUT_MOD_TOUCH = 8;
// A D-pad press a flick of the left stick stands for: it moves a menu's
// selection, never a game action.
inline constexpr int INPUT_MOD_STICK = 16;

struct InputEvent {
    InputKind kind;
    int code;   // raylib key, code point, button (0 left, 1 right, 2 middle), finger, or raylib gamepad button
    int mods;   // INPUT_MOD_* bits
    float x, y;  // pointer or finger position of a button or touch event, in screen coordinates
};

inline constexpr int INPUT_KEY_SLOTS = 512;  // raylib's key codes are below this
inline constexpr int INPUT_MAX_TOUCHES = 10;

struct TouchPoint {
    int id;
    Vector2 position;  // screen coordinates
};

// raylib's gamepad buttons (GAMEPAD_BUTTON_*) are below this.
inline constexpr int PAD_BUTTON_SLOTS = 18;

struct PadFrame {
    bool connected = false;
    char name[64] = "";
    // The sticks past the dead zone, each axis -1..1, +y towards the player
    // (as raylib reads them).
    Vector2 walk = {}, look = {};
    std::bitset<PAD_BUTTON_SLOTS> buttons;  // held at the end of the frame, or pressed in it
};

struct FrameInput {
    std::vector<InputEvent> events;  // in arrival order
    float wheel;                     // the wheel's motion, positive away from the user
    Vector2 pointer;                 // where the pointer is, in screen coordinates
    double motion_x, motion_y;       // the mouse's whole relative motion over the frame
    std::bitset<INPUT_KEY_SLOTS> keys_down;  // keys held at the end of the frame
    int touch_count;
    TouchPoint touches[INPUT_MAX_TOUCHES];
    PadFrame pad;
    bool focused = true;  // the window has the keyboard's focus and is not minimised
    bool window_changed;  // the window was shown, uncovered or resized: its picture must be drawn again
    bool key_down(int key) const { return key >= 0 && key < INPUT_KEY_SLOTS && keys_down[key]; }
};

// The handlers of the discrete input; an empty one drops its events.
struct InputHandlers {
    void (*key)(void* target, int key, int scancode, int action, int mods);
    void (*character)(void* target, unsigned int codepoint);
    void (*mouse_button)(void* target, int button, int action, int mods);
    void (*scroll)(void* target, double xoffset, double yoffset);
};

// What the game's keys do, each bound to one key by the action table; the
// options file and screen change it.
enum class Action {
    Forward, Back, Left, Right, TurnLeft, TurnRight, LookUp, LookDown, Jump,
    Fly, Chat, Command, Camera, Screenshot, ShowFps, ShowHitboxes, Inventory, HotbarPrevious, NextView, NextInset,
    PlayerList,
    Hotbar1, Hotbar2, Hotbar3, Hotbar4, Hotbar5, Hotbar6, Hotbar7, Hotbar8, Hotbar9,
    None,
};
inline constexpr size_t ACTION_COUNT = static_cast<size_t>(Action::None);
using ActionKeys = std::array<int, ACTION_COUNT>;  // the key of each action, in Action's order

// KEY_NULL for None.
int action_key(Action action);
// None when the key is bound to no action.
Action key_action(int key);
// Whether the action's key, or the button of a pad action standing for it, is
// held at the frame's end.
bool action_held(const FrameInput& input, Action action);
// An action's name in the options file ("forward", "hotbar_1"); null for None.
const char* action_name(Action action);
// The action of that name; None when there is none.
Action action_named(std::string_view name);
ActionKeys action_default_keys();
// Binds every action to its key in `keys` (render thread).
void action_set_keys(const ActionKeys& keys);

// What the controller's buttons do, each bound to one button by the options
// file. Those with a key action stand for it (the pad's jump is held as the
// jump key is); the others are the pad's own.
enum class PadAction { Jump, Fly, Inventory, HotbarPrevious, HotbarNext, Menu, PlayerList, None };
inline constexpr size_t PAD_ACTION_COUNT = static_cast<size_t>(PadAction::None);
using PadButtons = std::array<int, PAD_ACTION_COUNT>;  // the button of each pad action, -1 for none

// A pad action's name in the options file ("jump", "hotbar_next"); null for None.
const char* pad_action_name(PadAction action);
PadAction pad_action_named(std::string_view name);
// The key action a pad action stands for; None for the pad's own.
Action pad_key_action(PadAction action);
// A button's name in the options file ("a", "lb", "dpad_up"); null for none.
const char* pad_button_name(int button);
// The button of that name; -1 when there is none.
int pad_button_named(std::string_view name);
PadButtons pad_default_buttons();
void pad_set_buttons(const PadButtons& buttons);
// None when the button is bound to no pad action.
PadAction pad_button_action(int button);

// The game controller's state as the device reports it.
struct PadDevice {
    bool connected = false;
    const char* name = "";
    std::bitset<PAD_BUTTON_SLOTS> down;
    float axes[4] = {};  // left x, left y, right x, right y, -1..1
};
// What the pad's part of the frame input remembers from frame to frame.
struct PadMemory {
    bool connected = false;
    std::bitset<PAD_BUTTON_SLOTS> held;   // at the last frame
    std::bitset<PAD_BUTTON_SLOTS> stale;  // held when the pad went; released until pressed again
    Vector2 walk = {};
};
// The sticks past `dead_zone` (growing from 0 at its edge), the buttons held
// or pressed in the frame, but none held when the pad went or the focus was
// lost until pressed again. Adds to `events` the pad's coming or going and,
// for a flick of the left stick, a D-pad press with INPUT_MOD_STICK.
PadFrame pad_frame(const PadDevice& device, bool focused, float dead_zone, std::vector<InputEvent>* events,
                   PadMemory* memory);
// The dead zone of the frames to come (from the options).
void pad_set_dead_zone(float dead_zone);

// The pad actions the frame's button presses ask for, in arrival order; the
// stick's flicks ask for none.
std::vector<PadAction> pad_presses(const FrameInput& input);
// The frame's pad presses as the keys a menu answers (D-pad or stick: arrows,
// A: Enter, B and Start: Escape); the pad's held state is let go, as a menu
// takes the pad.
void input_pad_as_menu_keys(FrameInput* input);

// Starts recording (once, after the window is open).
void input_poll_install();
// Records one event of the window library's queue; what it does not know is left out.
void input_poll_record(const SDL_Event& event);
// Every event recorded since the last call, in order, and the devices' state
// now; once a frame.
FrameInput input_poll_take();
// Forgets what was recorded, so that a screen starting to read does not act on
// presses meant for the last.
void input_poll_discard();
// None without the focus; keys held when it was lost count released until
// pressed again (their release may never reach a window without the focus).
// `stale` carries that from frame to frame.
std::bitset<INPUT_KEY_SLOTS> input_held_keys(const std::bitset<INPUT_KEY_SLOTS>& device_down, bool focused,
                                             const std::vector<InputEvent>& events,
                                             std::bitset<INPUT_KEY_SLOTS>* stale);
// In arrival order: key presses (with their modifiers), characters, button
// presses and releases; then the wheel.
void input_dispatch(const FrameInput& input, const InputHandlers& handlers, void* target = nullptr);

// Time a held key waits before it repeats, and the time between repeats.
inline constexpr double KEY_REPEAT_DELAY = 0.4;
inline constexpr double KEY_REPEAT_INTERVAL = 0.04;

struct KeyRepeat {
    bool held;
    double next;  // clock time of the next repeat
};

// Repeats due at `now`; `pressed`: the frame brought a press of the key,
// `down`: it is held at the frame's end.
int key_repeat_step(KeyRepeat* repeat, bool pressed, bool down, double now);
// Whether the frame brought a press of `key`.
bool input_pressed(const FrameInput& input, int key);
// A press of any key but F11 (which switches the window mode everywhere), a
// mouse or pad button, or a touch.
bool input_skip_requested(const FrameInput& input);
