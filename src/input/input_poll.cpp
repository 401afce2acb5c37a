/*
 * Gathers the frame's input. An SDL event watch records keyboard, text, mouse, touch, controller
 * and window events into a mutex-guarded pending list, and input_poll_take swaps that list out
 * once per frame. It turns touches into pixel positions with the left-button events they stand
 * for, then samples held keys, mouse motion and the pad. Held keys and pad buttons pass through
 * stale-state filters so that a loss of focus or a lost pad cannot leave them stuck. The rest
 * serves the screens: dispatch to handlers, action and pad binding tables with their names, key
 * repeat, and pad-to-menu key translation. input_poll_install must run once before events are
 * recorded.
 */
#include "input_poll.h"

#include "base.h"
#include "frame_timing.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <raylib.h>
#include <utility>

namespace {

// The action value handed to key and mouse handlers for a press; mouse releases pass 0, and key
// releases are never dispatched.
constexpr int PRESS = 1;

// Screens that read no input (the intro, a blocking request) leave events
// waiting; beyond this many the newest are left out.
constexpr size_t PENDING_CAPACITY = 1024;

// The render thread's own view of the devices between two takes.
struct InputDevicesSeen {
    // A finger is added on its first down or move with an unknown id, moved on later events, and
    // removed on its up.
    std::vector<TouchPoint> touches;  // the fingers down, in the order they came
    // What pad_frame keeps between frames: connection, held buttons, stale buttons and the last
    // walk reading.
    PadMemory pad;
};

// raylib's key numbers for SDL's scan codes: raylib reads keys by their place
// on the keyboard, and so does the bridge.
int key_from_scancode(int scancode) {
    // Each range relies on SDL and raylib numbering the same keys consecutively in the same order;
    // e.g. SDL_SCANCODE_C, two past A, gives KEY_A + 2, KEY_C. SDL puts 0 after 9 (keypad too),
    // raylib before 1, so both zeros go through the table.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return KEY_A + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return KEY_ONE + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return KEY_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return KEY_KP_1 + (scancode - SDL_SCANCODE_KP_1);
    struct Pair {
        int scancode, key;
    };
    static constexpr Pair OTHERS[] = {
        {SDL_SCANCODE_0, KEY_ZERO},
        {SDL_SCANCODE_RETURN, KEY_ENTER},
        {SDL_SCANCODE_ESCAPE, KEY_ESCAPE},
        {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
        {SDL_SCANCODE_TAB, KEY_TAB},
        {SDL_SCANCODE_SPACE, KEY_SPACE},
        {SDL_SCANCODE_MINUS, KEY_MINUS},
        {SDL_SCANCODE_EQUALS, KEY_EQUAL},
        {SDL_SCANCODE_LEFTBRACKET, KEY_LEFT_BRACKET},
        {SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHT_BRACKET},
        {SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH},
        {SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON},
        {SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE},
        {SDL_SCANCODE_GRAVE, KEY_GRAVE},
        {SDL_SCANCODE_COMMA, KEY_COMMA},
        {SDL_SCANCODE_PERIOD, KEY_PERIOD},
        {SDL_SCANCODE_SLASH, KEY_SLASH},
        {SDL_SCANCODE_CAPSLOCK, KEY_CAPS_LOCK},
        {SDL_SCANCODE_PRINTSCREEN, KEY_PRINT_SCREEN},
        {SDL_SCANCODE_SCROLLLOCK, KEY_SCROLL_LOCK},
        {SDL_SCANCODE_PAUSE, KEY_PAUSE},
        {SDL_SCANCODE_INSERT, KEY_INSERT},
        {SDL_SCANCODE_HOME, KEY_HOME},
        {SDL_SCANCODE_PAGEUP, KEY_PAGE_UP},
        {SDL_SCANCODE_DELETE, KEY_DELETE},
        {SDL_SCANCODE_END, KEY_END},
        {SDL_SCANCODE_PAGEDOWN, KEY_PAGE_DOWN},
        {SDL_SCANCODE_RIGHT, KEY_RIGHT},
        {SDL_SCANCODE_LEFT, KEY_LEFT},
        {SDL_SCANCODE_DOWN, KEY_DOWN},
        {SDL_SCANCODE_UP, KEY_UP},
        {SDL_SCANCODE_NUMLOCKCLEAR, KEY_NUM_LOCK},
        {SDL_SCANCODE_KP_DIVIDE, KEY_KP_DIVIDE},
        {SDL_SCANCODE_KP_MULTIPLY, KEY_KP_MULTIPLY},
        {SDL_SCANCODE_KP_MINUS, KEY_KP_SUBTRACT},
        {SDL_SCANCODE_KP_PLUS, KEY_KP_ADD},
        {SDL_SCANCODE_KP_ENTER, KEY_KP_ENTER},
        {SDL_SCANCODE_KP_0, KEY_KP_0},
        {SDL_SCANCODE_KP_PERIOD, KEY_KP_DECIMAL},
        {SDL_SCANCODE_KP_EQUALS, KEY_KP_EQUAL},
        {SDL_SCANCODE_APPLICATION, KEY_KB_MENU},
        {SDL_SCANCODE_LCTRL, KEY_LEFT_CONTROL},
        {SDL_SCANCODE_LSHIFT, KEY_LEFT_SHIFT},
        {SDL_SCANCODE_LALT, KEY_LEFT_ALT},
        {SDL_SCANCODE_LGUI, KEY_LEFT_SUPER},
        {SDL_SCANCODE_RCTRL, KEY_RIGHT_CONTROL},
        {SDL_SCANCODE_RSHIFT, KEY_RIGHT_SHIFT},
        {SDL_SCANCODE_RALT, KEY_RIGHT_ALT},
        {SDL_SCANCODE_RGUI, KEY_RIGHT_SUPER},
    };
    // A linear search; any key not listed gives KEY_NULL, which input_poll_record drops.
    for (const Pair& p : OTHERS) {
        if (p.scancode == scancode) return p.key;
    }
    return KEY_NULL;
}

// KMOD_SHIFT, KMOD_CTRL and KMOD_ALT cover either side's key; other modifiers such as GUI or caps
// lock are not passed on.
int mods_of(Uint16 sdl_mods) {
    return ((sdl_mods & KMOD_SHIFT) ? INPUT_MOD_SHIFT : 0) | ((sdl_mods & KMOD_CTRL) ? INPUT_MOD_CONTROL : 0) |
           ((sdl_mods & KMOD_ALT) ? INPUT_MOD_ALT : 0);
}

// The handlers' button numbers: 0 left, 1 right, 2 middle; any other button gives -1 and is not
// recorded.
int button_of(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// raylib's numbers for SDL's game controller buttons, and their names in the
// options file.
constexpr struct {
    int sdl, raylib;
    const char* name;
} PAD_BUTTONS[] = {
    {SDL_CONTROLLER_BUTTON_A, GAMEPAD_BUTTON_RIGHT_FACE_DOWN, "a"},
    {SDL_CONTROLLER_BUTTON_B, GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, "b"},
    {SDL_CONTROLLER_BUTTON_X, GAMEPAD_BUTTON_RIGHT_FACE_LEFT, "x"},
    {SDL_CONTROLLER_BUTTON_Y, GAMEPAD_BUTTON_RIGHT_FACE_UP, "y"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GAMEPAD_BUTTON_LEFT_TRIGGER_1, "lb"},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GAMEPAD_BUTTON_RIGHT_TRIGGER_1, "rb"},
    {SDL_CONTROLLER_BUTTON_BACK, GAMEPAD_BUTTON_MIDDLE_LEFT, "back"},
    {SDL_CONTROLLER_BUTTON_GUIDE, GAMEPAD_BUTTON_MIDDLE, "guide"},
    {SDL_CONTROLLER_BUTTON_START, GAMEPAD_BUTTON_MIDDLE_RIGHT, "start"},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, GAMEPAD_BUTTON_LEFT_THUMB, "left_stick"},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GAMEPAD_BUTTON_RIGHT_THUMB, "right_stick"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, GAMEPAD_BUTTON_LEFT_FACE_UP, "dpad_up"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GAMEPAD_BUTTON_LEFT_FACE_DOWN, "dpad_down"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GAMEPAD_BUTTON_LEFT_FACE_LEFT, "dpad_left"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GAMEPAD_BUTTON_LEFT_FACE_RIGHT, "dpad_right"},
};

// raylib's number for an SDL controller button, or -1 for one the table lacks, which
// input_poll_record then drops.
int pad_button_of(int sdl_button) {
    for (const auto& b : PAD_BUTTONS) {
        if (b.sdl == sdl_button) return b.raylib;
    }
    return -1;
}

// The pad's action table: each pad action's name in the options file, default
// button and key action.
constexpr struct {
    PadAction action;
    const char* name;
    int button;
    Action key_action;
} PAD_ACTIONS[] = {
    {PadAction::Jump, "jump", GAMEPAD_BUTTON_RIGHT_FACE_DOWN, Action::Jump},
    {PadAction::Fly, "fly", GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, Action::Fly},
    {PadAction::Inventory, "inventory", GAMEPAD_BUTTON_RIGHT_FACE_LEFT, Action::Inventory},
    {PadAction::HotbarPrevious, "hotbar_previous", GAMEPAD_BUTTON_LEFT_TRIGGER_1, Action::HotbarPrevious},
    {PadAction::HotbarNext, "hotbar_next", GAMEPAD_BUTTON_RIGHT_TRIGGER_1, Action::None},
    {PadAction::Menu, "menu", GAMEPAD_BUTTON_MIDDLE_RIGHT, Action::None},
    {PadAction::PlayerList, "player_list", GAMEPAD_BUTTON_MIDDLE_LEFT, Action::PlayerList},
};
// pad_action_name and pad_key_action index this table by a pad action's number, so each row has to
// sit at its action's number; this assert checks the count.
static_assert(std::size(PAD_ACTIONS) == PAD_ACTION_COUNT, "one row per pad action");

// Built at compile time: the button each pad action starts bound to, indexed by the action's
// number.
constexpr PadButtons default_pad_buttons() {
    PadButtons buttons = {};
    for (const auto& row : PAD_ACTIONS) buttons[static_cast<size_t>(row.action)] = row.button;
    return buttons;
}

// The reading grows from 0 at the dead zone's edge to 1 at the stick's.
Vector2 past_dead_zone(float x, float y, float dead_zone) {
    // Example with the default dead zone 0.15: a reading of (0.575, 0) has length 0.575, amount
    // (0.575 - 0.15) / 0.85 = 0.5, giving (0.5, 0); the direction is kept and only the size is
    // rescaled.
    const float length = std::hypot(x, y);
    // Written negated so that a NaN length also reads as no push.
    if (!(length > dead_zone)) return {0.0f, 0.0f};
    // Capped at 1, as a diagonal can read longer than 1.
    const float amount = std::min(1.0f, (length - dead_zone) / (1.0f - dead_zone));
    return {x / length * amount, y / length * amount};
}

// How far the left stick is pushed before it counts as a flick.
constexpr float FLICK = 0.5f;

// The D-pad button of a flick of the left stick from `before` to `now`; -1 when it is none.
int flick_button(Vector2 before, Vector2 now) {
    // Only a crossing counts: the stick was inside FLICK last frame and is at or past it now, so
    // holding the stick out yields a single press.
    if (std::hypot(before.x, before.y) >= FLICK || std::hypot(now.x, now.y) < FLICK) return -1;
    // The larger axis decides; e.g. (0.1, -0.7) is mostly vertical and negative y gives D-pad up.
    if (std::fabs(now.x) > std::fabs(now.y)) {
        return now.x > 0 ? GAMEPAD_BUTTON_LEFT_FACE_RIGHT : GAMEPAD_BUTTON_LEFT_FACE_LEFT;
    }
    return now.y > 0 ? GAMEPAD_BUTTON_LEFT_FACE_DOWN : GAMEPAD_BUTTON_LEFT_FACE_UP;
}

// Code points of one UTF-8 text event; malformed bytes are left out.
void append_characters(const char* text, std::vector<InputEvent>* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
        // a continuation byte or 0xF8 and above gives 0 and is skipped alone.
        int length = *p < 0x80 ? 1 : (*p >> 5) == 0x6 ? 2 : (*p >> 4) == 0xE ? 3 : (*p >> 3) == 0x1E ? 4 : 0;
        if (length == 0) {
            p++;
            continue;
        }
        // 0x7F >> length keeps the lead byte's payload bits: 0x1F for 2, 0x0F for 3, 0x07 for 4.
        // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        unsigned code = length == 1 ? *p : *p & (0x7F >> length);
        int i = 1;
        // Stops at the first byte that is not 10xxxxxx, which includes the terminating NUL, so a
        // sequence cut short never reads past the string.
        for (; i < length && (p[i] & 0xC0) == 0x80; i++) code = (code << 6) | (p[i] & 0x3F);
        // A cut-short sequence is dropped, and p then advances only past the bytes read, so the
        // byte that broke it is read as a new lead.
        if (i == length) out->push_back({InputKind::Character, static_cast<int>(code), 0, 0, 0});
        p += i;
    }
}

// The action table: each action's name in the options file and its default key.
constexpr struct {
    Action action;
    const char* name;
    int key;
} ACTIONS[] = {
    {Action::Forward, "forward", KEY_W},
    {Action::Back, "back", KEY_S},
    {Action::Left, "left", KEY_A},
    {Action::Right, "right", KEY_D},
    {Action::TurnLeft, "turn_left", KEY_LEFT},
    {Action::TurnRight, "turn_right", KEY_RIGHT},
    {Action::LookUp, "look_up", KEY_UP},
    {Action::LookDown, "look_down", KEY_DOWN},
    {Action::Jump, "jump", KEY_SPACE},
    {Action::Fly, "fly", KEY_TAB},
    {Action::Chat, "chat", KEY_T},
    {Action::Command, "command", KEY_SLASH},
    {Action::Camera, "camera", KEY_F5},
    {Action::Screenshot, "screenshot", KEY_F2},
    {Action::ShowFps, "show_fps", KEY_F3},
    {Action::ShowHitboxes, "show_hitboxes", KEY_F4},
    {Action::Inventory, "inventory", KEY_E},
    {Action::HotbarPrevious, "hotbar_previous", KEY_R},
    {Action::NextView, "next_view", KEY_O},
    {Action::NextInset, "next_inset", KEY_P},
    {Action::PlayerList, "player_list", KEY_L},
    {Action::Hotbar1, "hotbar_1", KEY_ONE},
    {Action::Hotbar2, "hotbar_2", KEY_TWO},
    {Action::Hotbar3, "hotbar_3", KEY_THREE},
    {Action::Hotbar4, "hotbar_4", KEY_FOUR},
    {Action::Hotbar5, "hotbar_5", KEY_FIVE},
    {Action::Hotbar6, "hotbar_6", KEY_SIX},
    {Action::Hotbar7, "hotbar_7", KEY_SEVEN},
    {Action::Hotbar8, "hotbar_8", KEY_EIGHT},
    {Action::Hotbar9, "hotbar_9", KEY_NINE},
};
static_assert(std::size(ACTIONS) == ACTION_COUNT, "one row per action");
// key_action turns a position in g_input.keys into an Action and action_name indexes ACTIONS, so
// row i must be action i; this is checked at compile time.
constexpr bool rows_in_action_order() {
    for (size_t i = 0; i < ACTION_COUNT; i++) {
        if (static_cast<size_t>(ACTIONS[i].action) != i) return false;
    }
    return true;
}
static_assert(rows_in_action_order(), "a row's place is its action's number");

// Built at compile time: the default key of each action, indexed by the action's number.
constexpr ActionKeys default_keys() {
    ActionKeys keys = {};
    for (const auto& row : ACTIONS) keys[static_cast<size_t>(row.action)] = row.key;
    return keys;
}

// SDL calls the event watch on the thread that pumps its queue (the render
// thread, inside raylib's polling); the lock only guards against a push from
// anywhere else.
struct InputPollState {
    std::mutex mutex;
    std::vector<InputEvent> pending;  // events between two takes, under mutex
    bool window_changed = false;      // under mutex
    // Guards the watch against a second registration.
    bool installed = false;
    // A left press SDL also turns into a touch (its SDL_MOUSE_TOUCH_EVENTS
    // hint): the touch stands for it.
    bool mouse_makes_touches = false;
    // Keys that were down while the window lacked focus; they stay hidden from the held set until
    // released or pressed again.
    std::bitset<INPUT_KEY_SLOTS> stale_keys;  // render thread
    InputDevicesSeen seen;                    // render thread
    // Indexed by action number; action_set_keys replaces it whole.
    ActionKeys keys = default_keys();
    PadButtons pad_buttons = default_pad_buttons();
    // Replaced by pad_set_dead_zone; pad_frame reads it on each take.
    float pad_dead_zone = 0.15f;
};
InputPollState g_input;

// The first game controller raylib has open.
PadDevice read_pad() {
    PadDevice device;
    // raylib's first four pad slots are checked, and the break takes only the first one available;
    // with none, a disconnected default is returned.
    for (int pad = 0; pad < 4; pad++) {
        if (!IsGamepadAvailable(pad)) continue;
        device.connected = true;
        device.name = GetGamepadName(pad);
        for (int button = 0; button < PAD_BUTTON_SLOTS; button++) {
            // The loop index is taken as a raylib button number, the same numbering PAD_BUTTONS
            // maps SDL buttons to.
            device.down[button] = IsGamepadButtonDown(pad, button);
        }
        // raylib's axes 0 to 3 are left x, left y, right x and right y, which pad_frame reads as
        // walk and look.
        for (int axis = 0; axis < 4; axis++) device.axes[axis] = GetGamepadAxisMovement(pad, axis);
        break;
    }
    return device;
}

// The frame's touch events in screen coordinates, each down and up followed
// by the left button event it stands for, and the fingers down after them.
void take_touches(std::vector<InputEvent>* events) {
    const float width = static_cast<float>(GetScreenWidth()), height = static_cast<float>(GetScreenHeight());
    std::vector<InputEvent> taken;
    taken.reserve(events->size());
    auto& touches = g_input.seen.touches;
    for (InputEvent e : *events) {
        const bool touch =
            e.kind == InputKind::TouchDown || e.kind == InputKind::TouchMove || e.kind == InputKind::TouchUp;
        if (touch) {
            // Touch events were recorded as fractions of the window; the screen size at take time
            // turns them into pixels.
            e.x *= width;
            e.y *= height;
        }
        taken.push_back(e);
        if (!touch) continue;
        const auto finger =
            std::find_if(touches.begin(), touches.end(), [&e](const TouchPoint& t) { return t.id == e.code; });
        if (e.kind == InputKind::TouchUp) {
            // An up for an unknown finger still yields the release.
            if (finger != touches.end()) touches.erase(finger);
            taken.push_back({InputKind::ButtonRelease, 0, INPUT_MOD_TOUCH, e.x, e.y});
        } else if (finger != touches.end()) {
            finger->position = {e.x, e.y};
        } else {
            // A move for a finger not yet seen adds it, as a down would.
            touches.push_back({e.code, {e.x, e.y}});
        }
        if (e.kind == InputKind::TouchDown) taken.push_back({InputKind::ButtonPress, 0, INPUT_MOD_TOUCH, e.x, e.y});
    }
    // The events are replaced in place, so callers keep their own vector.
    events->swap(taken);
}

void take_device_state(FrameInput* input) {
    input->wheel = GetMouseWheelMove();
    input->pointer = GetMousePosition();
    // The mouse's relative motion since the last take: raylib's own delta keeps
    // only the last motion event of a frame on the SDL backend.
    int x = 0, y = 0;
    // SDL sums relative motion since the previous call and resets it, so one call per take gives
    // the whole frame's motion.
    SDL_GetRelativeMouseState(&x, &y);
    input->motion_x = x;
    input->motion_y = y;
    // A minimized window counts as unfocused, which holds no keys and no pad.
    input->focused = IsWindowFocused() && !IsWindowMinimized();
    std::bitset<INPUT_KEY_SLOTS> down;
    for (int key = 0; key < INPUT_KEY_SLOTS; key++) down[key] = IsKeyDown(key);
    input->keys_down = input_held_keys(down, input->focused, input->events, &g_input.stale_keys);
    // At most INPUT_MAX_TOUCHES fingers are passed on, the earliest down first.
    input->touch_count = static_cast<int>(std::min<size_t>(g_input.seen.touches.size(), INPUT_MAX_TOUCHES));
    std::copy_n(g_input.seen.touches.begin(), input->touch_count, input->touches);
    // A finger on the screen is where the pointer is for the screens.
    if (input->touch_count > 0) input->pointer = input->touches[0].position;
    // pad_frame may append connection and stick-flick events, so this has to come after the
    // recorded events were swapped in and touch-converted.
    input->pad = pad_frame(read_pad(), input->focused, g_input.pad_dead_zone, &input->events, &g_input.seen.pad);
}

int record_from_watch(void*, SDL_Event* event) {
    input_poll_record(*event);
    return 1;
}

}  // namespace

void input_poll_install() {
    if (g_input.installed) return;
    SDL_AddEventWatch(record_from_watch, nullptr);
    // The hint is read once here; a change to it later is not seen.
    g_input.mouse_makes_touches = SDL_GetHintBoolean(SDL_HINT_MOUSE_TOUCH_EVENTS, SDL_FALSE);
    g_input.installed = true;
}

void input_poll_record(const SDL_Event& event) {
    std::lock_guard<std::mutex> lock(g_input.mutex);
    // With the list full the whole event is dropped; the check comes before an event, so one text
    // event can still push the list a few characters past the capacity.
    if (g_input.pending.size() >= PENDING_CAPACITY) return;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A held key's own repeats are not presses; text fields repeat by their own clock.
            if (event.key.repeat) return;
            // Keys are recorded by place, so a keyboard layout does not move the bindings.
            const int key = key_from_scancode(event.key.keysym.scancode);
            if (key == KEY_NULL) return;
            const InputKind kind = event.type == SDL_KEYDOWN ? InputKind::KeyPress : InputKind::KeyRelease;
            g_input.pending.push_back({kind, key, mods_of(event.key.keysym.mod), 0, 0});
            return;
        }
        case SDL_TEXTINPUT:
            append_characters(event.text.text, &g_input.pending);
            return;
        case SDL_WINDOWEVENT:
            // Moves and pointer enter or leave are ignored; every other window event (resize,
            // focus, exposure and so on) sets the flag.
            if (event.window.event != SDL_WINDOWEVENT_MOVED && event.window.event != SDL_WINDOWEVENT_ENTER &&
                event.window.event != SDL_WINDOWEVENT_LEAVE) {
                g_input.window_changed = true;
            }
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = button_of(event.button.button);
            // A touch is taken as a touch, not as the mouse SDL may make of it.
            if (button < 0 || event.button.which == SDL_TOUCH_MOUSEID) return;
            // With the hint on, SDL also reports this press as a touch, so keeping it would give
            // two left presses.
            if (button == 0 && g_input.mouse_makes_touches) return;
            const InputKind kind = event.type == SDL_MOUSEBUTTONDOWN ? InputKind::ButtonPress : InputKind::ButtonRelease;
            // Window pixel coordinates, unlike the touch fractions below.
            const float x = static_cast<float>(event.button.x), y = static_cast<float>(event.button.y);
            g_input.pending.push_back({kind, button, 0, x, y});
            return;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Where on the window, as fractions of its size: made pixels when taken.
            const InputKind kind = event.type == SDL_FINGERDOWN ? InputKind::TouchDown
                                   : event.type == SDL_FINGERUP ? InputKind::TouchUp
                                                                : InputKind::TouchMove;
            // Narrowed to int; it is the id take_touches matches fingers by.
            const int finger = static_cast<int>(event.tfinger.fingerId);
            g_input.pending.push_back({kind, finger, 0, event.tfinger.x, event.tfinger.y});
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int button = pad_button_of(event.cbutton.button);
            if (button < 0) return;
            const InputKind kind = event.type == SDL_CONTROLLERBUTTONDOWN ? InputKind::PadPress : InputKind::PadRelease;
            g_input.pending.push_back({kind, button, 0, 0, 0});
            return;
        }
        default:
            return;
    }
}

FrameInput input_poll_take() {
    frame_timing_tick();
    FrameInput input = {};
    // The swap leaves pending empty under the lock, so recording continues into a fresh list;
    // window_changed is read and cleared in the same lock.
    under_lock(g_input.mutex, [&] {
        input.events.swap(g_input.pending);
        input.window_changed = std::exchange(g_input.window_changed, false);
    });
    // Without a window (unit tests) the recorded events pass unchanged, with no touch conversion
    // or device state.
    if (IsWindowReady()) {
        take_touches(&input.events);
        take_device_state(&input);
    }
    return input;
}

// Example: W is down when focus is lost, so it joins stale and nothing is held; after refocus W is
// still down but hidden, until the device reports it up (clearing it from stale) or a fresh
// KeyPress for W arrives.
std::bitset<INPUT_KEY_SLOTS> input_held_keys(const std::bitset<INPUT_KEY_SLOTS>& device_down, bool focused,
                                             const std::vector<InputEvent>& events,
                                             std::bitset<INPUT_KEY_SLOTS>* stale) {
    if (!focused) {
        *stale |= device_down;
        return {};
    }
    *stale &= device_down;
    for (const InputEvent& e : events) {
        // The range check keeps an out-of-slot key code from reaching reset.
        if (e.kind == InputKind::KeyPress && e.code >= 0 && e.code < INPUT_KEY_SLOTS) stale->reset(e.code);
    }
    return device_down & ~*stale;
}

// Only the waiting events go; window_changed and the stale sets are left as they are.
void input_poll_discard() { under_lock(g_input.mutex, [] { g_input.pending.clear(); }); }

// Only key presses, characters and button presses and releases are dispatched; key releases, touch
// and pad events are not. A missing handler skips its events, and scancode is always 0.
void input_dispatch(const FrameInput& input, const InputHandlers& handlers, void* target) {
    for (const InputEvent& e : input.events) {
        switch (e.kind) {
            case InputKind::KeyPress:
                if (handlers.key) handlers.key(target, e.code, 0, PRESS, e.mods);
                break;
            case InputKind::Character:
                if (handlers.character) handlers.character(target, static_cast<unsigned>(e.code));
                break;
            case InputKind::ButtonPress:
            case InputKind::ButtonRelease:
                if (handlers.mouse_button) {
                    handlers.mouse_button(target, e.code, e.kind == InputKind::ButtonPress ? PRESS : 0, e.mods);
                }
                break;
            default:
                break;
        }
    }
    // A NaN counts as motion too: it is not equal to 0.
    if (input.wheel != 0.0f && handlers.scroll) handlers.scroll(target, 0.0, static_cast<double>(input.wheel));
}

int action_key(Action action) {
    const auto i = static_cast<size_t>(action);
    // None and anything past it give KEY_NULL.
    return i < ACTION_COUNT ? g_input.keys[i] : KEY_NULL;
}

Action key_action(int key) {
    if (key == KEY_NULL) return Action::None;
    // Past the last action is None.
    return static_cast<Action>(std::find(g_input.keys.begin(), g_input.keys.end(), key) - g_input.keys.begin());
}

// Example: Jump is held with Space down, or with the button bound to PadAction::Jump held (by
// default the right face down); a button of -1 is unbound.
bool action_held(const FrameInput& input, Action action) {
    if (input.key_down(action_key(action))) return true;
    for (const auto& row : PAD_ACTIONS) {
        // pad_buttons is indexed by PadAction number.
        const int button = g_input.pad_buttons[static_cast<size_t>(row.action)];
        if (row.key_action == action && button >= 0 && input.pad.buttons[button]) return true;
    }
    return false;
}

const char* action_name(Action action) {
    const auto i = static_cast<size_t>(action);
    return i < ACTION_COUNT ? ACTIONS[i].name : nullptr;
}

// Exact, case-sensitive match; an unknown name gives None.
Action action_named(std::string_view name) {
    for (const auto& row : ACTIONS) {
        if (name == row.name) return row.action;
    }
    return Action::None;
}

ActionKeys action_default_keys() { return default_keys(); }
void action_set_keys(const ActionKeys& keys) { g_input.keys = keys; }

// A press arms the repeat, due KEY_REPEAT_DELAY later, and returns 0; while the key stays down
// each later call returns how many due times have passed. A key found down without a press seen
// never repeats.
int key_repeat_step(KeyRepeat* repeat, bool pressed, bool down, double now) {
    if (pressed) {
        repeat->held = down;
        repeat->next = now + KEY_REPEAT_DELAY;
        return 0;
    }
    if (!down) {
        repeat->held = false;
        return 0;
    }
    int count = 0;
    if (!repeat->held) return 0;
    // next advances past now, so each interval is counted once; a long frame returns several, e.g.
    // 3 when now reaches DELAY + 2 * INTERVAL with no call between.
    for (; repeat->next <= now; repeat->next += KEY_REPEAT_INTERVAL) count++;
    return count;
}

// Only a press event this frame counts; a key merely held does not.
bool input_pressed(const FrameInput& input, int key) {
    return std::any_of(input.events.begin(), input.events.end(),
                       [key](const InputEvent& e) { return e.kind == InputKind::KeyPress && e.code == key; });
}

bool input_skip_requested(const FrameInput& input) {
    const auto skips = [](const InputEvent& e) {
        // F11 is left out because window_mode_take_input takes it for fullscreen; stick flicks
        // (INPUT_MOD_STICK) are left out too, while a finger on the screen counts.
        return (e.kind == InputKind::KeyPress && e.code != KEY_F11) || e.kind == InputKind::ButtonPress ||
               (e.kind == InputKind::PadPress && !(e.mods & INPUT_MOD_STICK));
    };
    return input.touch_count > 0 || std::any_of(input.events.begin(), input.events.end(), skips);
}

const char* pad_action_name(PadAction action) {
    const auto i = static_cast<size_t>(action);
    // nullptr for None or any number past the table.
    return i < PAD_ACTION_COUNT ? PAD_ACTIONS[i].name : nullptr;
}

PadAction pad_action_named(std::string_view name) {
    for (const auto& row : PAD_ACTIONS) {
        if (name == row.name) return row.action;
    }
    return PadAction::None;
}

Action pad_key_action(PadAction action) {
    const auto i = static_cast<size_t>(action);
    // None for anything past the table; HotbarNext and Menu map to None too.
    return i < PAD_ACTION_COUNT ? PAD_ACTIONS[i].key_action : Action::None;
}

// nullptr for a button the table lacks.
const char* pad_button_name(int button) {
    for (const auto& b : PAD_BUTTONS) {
        if (b.raylib == button) return b.name;
    }
    return nullptr;
}

// -1 for an unknown name, the same value pad_button_of uses for no button.
int pad_button_named(std::string_view name) {
    for (const auto& b : PAD_BUTTONS) {
        if (name == b.name) return b.raylib;
    }
    return -1;
}

PadButtons pad_default_buttons() { return default_pad_buttons(); }
void pad_set_buttons(const PadButtons& buttons) { g_input.pad_buttons = buttons; }
void pad_set_dead_zone(float dead_zone) { g_input.pad_dead_zone = dead_zone; }

// The first pad action bound to this button; an unbound button gives the number past the table.
PadAction pad_button_action(int button) {
    if (button < 0) return PadAction::None;
    // Past the last pad action is None.
    const auto bound = std::find(g_input.pad_buttons.begin(), g_input.pad_buttons.end(), button);
    return static_cast<PadAction>(bound - g_input.pad_buttons.begin());
}

PadFrame pad_frame(const PadDevice& device, bool focused, float dead_zone, std::vector<InputEvent>* events,
                   PadMemory* memory) {
    PadFrame frame;
    frame.connected = device.connected;
    // Connection changes become one event each, on the frame they are seen.
    if (device.connected != memory->connected) {
        events->push_back({device.connected ? InputKind::PadConnected : InputKind::PadDisconnected, 0, 0, 0, 0});
        memory->connected = device.connected;
    }
    // A pad that went, or a window that lost the focus, may never report the
    // release of what was held: it counts released until pressed again.
    if (!device.connected || !focused) {
        // Everything held or down is marked stale, and the walk memory is zeroed, so the next
        // flick test starts from rest.
        memory->stale |= memory->held | device.down;
        memory->held.reset();
        memory->walk = {};
        return frame;
    }
    // The name is copied out, as raylib owns the pointer.
    copy_text(frame.name, device.name ? device.name : "");
    frame.walk = past_dead_zone(device.axes[0], device.axes[1], dead_zone);
    frame.look = past_dead_zone(device.axes[2], device.axes[3], dead_zone);
    // Buttons the device reports up are no longer stale.
    memory->stale &= device.down;
    // A press and release between two frames holds the button for the frame.
    std::bitset<PAD_BUTTON_SLOTS> pressed;
    for (const InputEvent& e : *events) {
        if (e.kind == InputKind::PadPress && e.code >= 0 && e.code < PAD_BUTTON_SLOTS) pressed.set(e.code);
    }
    // A fresh press also ends staleness, so the button counts from this frame.
    memory->stale &= ~pressed;
    frame.buttons = (device.down & ~memory->stale) | pressed;
    memory->held = frame.buttons;
    // The flick press comes after the recorded events and is marked INPUT_MOD_STICK, which
    // pad_presses skips and input_pad_as_menu_keys keeps.
    if (const int button = flick_button(memory->walk, frame.walk); button >= 0) {
        events->push_back({InputKind::PadPress, button, INPUT_MOD_STICK, 0, 0});
    }
    memory->walk = frame.walk;
    return frame;
}

// Real presses only, in event order, for buttons bound to a pad action.
std::vector<PadAction> pad_presses(const FrameInput& input) {
    std::vector<PadAction> pressed;
    for (const InputEvent& e : input.events) {
        if (e.kind != InputKind::PadPress || (e.mods & INPUT_MOD_STICK)) continue;
        if (const PadAction action = pad_button_action(e.code); action != PadAction::None) pressed.push_back(action);
    }
    return pressed;
}

// The D-pad and stick flicks become arrows, right face down Enter, right face right Escape, and
// the button bound to Menu also Escape. Other presses and every release are dropped, and sticks
// and buttons are cleared so nothing held reaches the menus.
void input_pad_as_menu_keys(FrameInput* input) {
    const auto menu_key = [](int button) {
        switch (button) {
            case GAMEPAD_BUTTON_LEFT_FACE_UP: return KEY_UP;
            case GAMEPAD_BUTTON_LEFT_FACE_DOWN: return KEY_DOWN;
            case GAMEPAD_BUTTON_LEFT_FACE_LEFT: return KEY_LEFT;
            case GAMEPAD_BUTTON_LEFT_FACE_RIGHT: return KEY_RIGHT;
            case GAMEPAD_BUTTON_RIGHT_FACE_DOWN: return KEY_ENTER;
            case GAMEPAD_BUTTON_RIGHT_FACE_RIGHT: return KEY_ESCAPE;
            default: return pad_button_action(button) == PadAction::Menu ? KEY_ESCAPE : KEY_NULL;
        }
    };
    std::vector<InputEvent> kept;
    for (InputEvent e : input->events) {
        if (e.kind == InputKind::PadPress) {
            e = {InputKind::KeyPress, menu_key(e.code), 0, 0, 0};
            if (e.code == KEY_NULL) continue;
        } else if (e.kind == InputKind::PadRelease) {
            continue;
        }
        kept.push_back(e);
    }
    input->events.swap(kept);
    input->pad.walk = input->pad.look = {};
    input->pad.buttons.reset();
}
