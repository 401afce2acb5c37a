#include "input_poll.h"

#include "base.h"
#include "frame_timing.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <raylib.h>
#include <utility>

namespace {

constexpr int PRESS = 1;

// Events between two takes. SDL calls the watch on the thread that pumps its
// queue (the render thread, inside raylib's polling); the lock only guards
// against a push from anywhere else.
std::mutex g_mtx;
std::vector<InputEvent> g_pending;
// Screens that read no input (the intro, a blocking request) leave events
// waiting; beyond this many the newest are left out.
constexpr size_t PENDING_CAPACITY = 1024;
bool g_installed = false;
std::bitset<INPUT_KEY_SLOTS> g_stale_keys;  // render thread
bool g_window_changed = false;              // guarded by g_mtx

// raylib's key numbers for SDL's scan codes: raylib reads keys by their place
// on the keyboard, and so does the bridge.
int key_from_scancode(int scancode) {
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
    for (const Pair& p : OTHERS) {
        if (p.scancode == scancode) return p.key;
    }
    return KEY_NULL;
}

int mods_of(Uint16 sdl_mods) {
    return ((sdl_mods & KMOD_SHIFT) ? INPUT_MOD_SHIFT : 0) | ((sdl_mods & KMOD_CTRL) ? INPUT_MOD_CONTROL : 0) |
           ((sdl_mods & KMOD_ALT) ? INPUT_MOD_ALT : 0);
}

int button_of(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// Code points of one UTF-8 text event; malformed bytes are left out.
void append_characters(const char* text, std::vector<InputEvent>* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        int length = *p < 0x80 ? 1 : (*p >> 5) == 0x6 ? 2 : (*p >> 4) == 0xE ? 3 : (*p >> 3) == 0x1E ? 4 : 0;
        if (length == 0) {
            p++;
            continue;
        }
        unsigned code = length == 1 ? *p : *p & (0x7F >> length);
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; i++) code = (code << 6) | (p[i] & 0x3F);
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
constexpr bool rows_in_action_order() {
    for (size_t i = 0; i < ACTION_COUNT; i++) {
        if (static_cast<size_t>(ACTIONS[i].action) != i) return false;
    }
    return true;
}
static_assert(rows_in_action_order(), "a row's place is its action's number");

constexpr ActionKeys default_keys() {
    ActionKeys keys = {};
    for (const auto& row : ACTIONS) keys[static_cast<size_t>(row.action)] = row.key;
    return keys;
}

ActionKeys g_keys = default_keys();

void take_device_state(FrameInput* input) {
    input->wheel = GetMouseWheelMove();
    input->pointer = GetMousePosition();
    // The mouse's relative motion since the last take: raylib's own delta keeps
    // only the last motion event of a frame on the SDL backend.
    int x = 0, y = 0;
    SDL_GetRelativeMouseState(&x, &y);
    input->motion_x = x;
    input->motion_y = y;
    input->focused = IsWindowFocused() && !IsWindowMinimized();
    std::bitset<INPUT_KEY_SLOTS> down;
    for (int key = 0; key < INPUT_KEY_SLOTS; key++) down[key] = IsKeyDown(key);
    input->keys_down = input_held_keys(down, input->focused, input->events, &g_stale_keys);
    input->touch_count = std::min(GetTouchPointCount(), INPUT_MAX_TOUCHES);
    for (int i = 0; i < input->touch_count; i++) input->touches[i] = {GetTouchPointId(i), GetTouchPosition(i)};
}

int record_from_watch(void*, SDL_Event* event) {
    input_poll_record(*event);
    return 1;
}

}  // namespace

void input_poll_install() {
    if (g_installed) return;
    SDL_AddEventWatch(record_from_watch, nullptr);
    g_installed = true;
}

void input_poll_record(const SDL_Event& event) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (g_pending.size() >= PENDING_CAPACITY) return;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A held key's own repeats are not presses; text fields repeat by their own clock.
            if (event.key.repeat) return;
            const int key = key_from_scancode(event.key.keysym.scancode);
            if (key == KEY_NULL) return;
            const InputKind kind = event.type == SDL_KEYDOWN ? InputKind::KeyPress : InputKind::KeyRelease;
            g_pending.push_back({kind, key, mods_of(event.key.keysym.mod), 0, 0});
            return;
        }
        case SDL_TEXTINPUT:
            append_characters(event.text.text, &g_pending);
            return;
        case SDL_WINDOWEVENT:
            if (event.window.event != SDL_WINDOWEVENT_MOVED && event.window.event != SDL_WINDOWEVENT_ENTER &&
                event.window.event != SDL_WINDOWEVENT_LEAVE) {
                g_window_changed = true;
            }
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = button_of(event.button.button);
            if (button < 0) return;
            const InputKind kind = event.type == SDL_MOUSEBUTTONDOWN ? InputKind::ButtonPress : InputKind::ButtonRelease;
            g_pending.push_back({kind, button, 0, static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
            return;
        }
        default:
            return;
    }
}

FrameInput input_poll_take() {
    frame_timing_tick();
    FrameInput input = {};
    under_lock(g_mtx, [&] {
        input.events.swap(g_pending);
        input.window_changed = std::exchange(g_window_changed, false);
    });
    if (IsWindowReady()) take_device_state(&input);
    return input;
}

std::bitset<INPUT_KEY_SLOTS> input_held_keys(const std::bitset<INPUT_KEY_SLOTS>& device_down, bool focused,
                                             const std::vector<InputEvent>& events,
                                             std::bitset<INPUT_KEY_SLOTS>* stale) {
    if (!focused) {
        *stale |= device_down;
        return {};
    }
    *stale &= device_down;
    for (const InputEvent& e : events) {
        if (e.kind == InputKind::KeyPress && e.code >= 0 && e.code < INPUT_KEY_SLOTS) stale->reset(e.code);
    }
    return device_down & ~*stale;
}

void input_poll_discard() { under_lock(g_mtx, [] { g_pending.clear(); }); }

void input_dispatch(const FrameInput& input, const InputHandlers& handlers, void* target) {
    for (const InputEvent& e : input.events) {
        switch (e.kind) {
            case InputKind::KeyPress:
                if (handlers.key) handlers.key(target, e.code, 0, PRESS, e.mods);
                break;
            case InputKind::KeyRelease:
                break;
            case InputKind::Character:
                if (handlers.character) handlers.character(target, static_cast<unsigned>(e.code));
                break;
            case InputKind::ButtonPress:
            case InputKind::ButtonRelease:
                if (handlers.mouse_button) handlers.mouse_button(target, e.code, e.kind == InputKind::ButtonPress ? PRESS : 0, 0);
                break;
        }
    }
    // A NaN counts as motion too: it is not equal to 0.
    if (input.wheel != 0.0f && handlers.scroll) handlers.scroll(target, 0.0, static_cast<double>(input.wheel));
}

int action_key(Action action) {
    const auto i = static_cast<size_t>(action);
    return i < ACTION_COUNT ? g_keys[i] : KEY_NULL;
}

Action key_action(int key) {
    if (key == KEY_NULL) return Action::None;
    for (size_t i = 0; i < ACTION_COUNT; i++) {
        if (g_keys[i] == key) return static_cast<Action>(i);
    }
    return Action::None;
}

bool action_held(const FrameInput& input, Action action) { return input.key_down(action_key(action)); }

const char* action_name(Action action) {
    const auto i = static_cast<size_t>(action);
    return i < ACTION_COUNT ? ACTIONS[i].name : nullptr;
}

Action action_named(std::string_view name) {
    for (const auto& row : ACTIONS) {
        if (name == row.name) return row.action;
    }
    return Action::None;
}

ActionKeys action_default_keys() { return default_keys(); }
ActionKeys action_keys() { return g_keys; }
void action_set_keys(const ActionKeys& keys) { g_keys = keys; }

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
    for (; repeat->next <= now; repeat->next += KEY_REPEAT_INTERVAL) count++;
    return count;
}

bool input_pressed(const FrameInput& input, int key) {
    return std::any_of(input.events.begin(), input.events.end(),
                       [key](const InputEvent& e) { return e.kind == InputKind::KeyPress && e.code == key; });
}

bool input_skip_requested(const FrameInput& input) {
    const auto skips = [](const InputEvent& e) {
        return (e.kind == InputKind::KeyPress && e.code != KEY_F11) || e.kind == InputKind::ButtonPress;
    };
    return input.touch_count > 0 || std::any_of(input.events.begin(), input.events.end(), skips);
}
