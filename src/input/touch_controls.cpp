/*
 * Runs the on-screen touch controls. apply_manifest parses the manifest's touch_controls section
 * into a layout held under a mutex; any thread may call it. Each frame, the render thread's update
 * clears the last frame's drag and taps, then walks the frame's events, hit-testing each
 * touch-down against that layout. It records which finger holds the joystick, the jump button or
 * the view drag, and counts button taps. The getters and draw read those fingers afterwards, so
 * update has to run first in the frame. Every read of the layout copies it out under the lock.
 */
#include "touch_controls.h"

#include "base.h"
#include "input_poll.h"
#include "json_scan.h"
#include "language.h"
#include "options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr KeyScan KEYS = {64, "\t\n "};
// Touches a little beside a control still belong to it.
constexpr float HIT_RADIUS_FACTOR = 1.5f;

// The members follow the struct's order: enabled, the joystick (at 25% across and 75% down, ring
// 110 px, knob 50 px), then jump, break, inventory, next item and fly.
constexpr TouchControlsConfig START_CONFIG = {
    1,
    {0.25f, 0.75f, 110.0f, 50.0f},
    {0.85f, 0.7f, 55.0f},
    {0.72f, 0.82f, 45.0f},
    {0.92f, 0.1f, 35.0f},
    {0.9f, 0.5f, 30.0f},
    {0.08f, 0.1f, 30.0f},
};

// Compared bytewise to tell a changed layout: no padding may hide in it.
static_assert(sizeof(TouchControlsConfig) == sizeof(int) + 19 * sizeof(float));

// A control's finger field holds this value while no finger holds that control.
constexpr int NO_FINGER = -1;

// The render thread's fingers on the controls, and what they did this frame.
struct TouchFingers {
    // Whether the controls are drawn and take touches.
    bool shown = false;
    int joystick = NO_FINGER;
    Vector2 knob = {};  // where the joystick's finger is
    int jump = NO_FINGER;
    bool jump_tapped = false;  // this frame, though the finger may be up again
    int look = NO_FINGER;
    Vector2 look_at = {};
    // The pixels dragged this frame, summed over every move of the look finger; update resets it
    // to zero.
    Vector2 looked = {};
    // The taps counted since the last update.
    int fly = 0, inventory = 0, next_item = 0;
    // Kept so that get_movement, which is given no screen size, can place the joystick's centre.
    Vector2 screen = {};  // the screen's size at the last update
};

struct TouchControlsState {
    // The HUD poller applies manifests while the render thread hit-tests.
    std::mutex mutex;
    TouchControlsConfig config = START_CONFIG;  // under mutex
    TouchFingers fingers;                       // render thread
};
TouchControlsState g_touch;

// What the player reads on the buttons.
constexpr const char* JUMP_LABEL = N_("Saltar");
constexpr const char* INVENTORY_LABEL = N_("Mochila");
constexpr const char* NEXT_ITEM_LABEL = N_("Siguiente");
constexpr const char* FLY_LABEL = N_("Volar");

constexpr Color TOUCH_BASE = {255, 255, 255, 50};
constexpr Color TOUCH_RIM = {255, 255, 255, 200};
constexpr Color TOUCH_KNOB = {255, 255, 255, 150};
constexpr Color TOUCH_FACE = {20, 24, 36, 150};
constexpr Color TOUCH_HELD = {255, 255, 255, 110};
constexpr Color TOUCH_LABEL = {255, 255, 255, 255};

// If `key` has no object, the button stays as it was; inside the object, each member read the same
// way keeps its old value when absent.
void read_button(JsonSpan buttons, const char* key, TouchButton* button) {
    JsonSpan object;
    if (!json_object(KEYS.value(buttons, key), &object)) return;
    read_number_value(KEYS.value(object, "x"), &button->x);
    read_number_value(KEYS.value(object, "y"), &button->y);
    read_number_value(KEYS.value(object, "radius"), &button->radius);
}

// A button of radius 30 answers touches up to 45 px from its centre.
bool on_control(float x, float y, float cx, float cy, float radius) {
    return std::hypot(x - cx, y - cy) <= HIT_RADIUS_FACTOR * radius;
}

// A keyboard or mouse press, or the wheel: the player is at the keyboard again.
bool keyboard_or_mouse(const InputEvent& e) {
    // Touch input carries INPUT_MOD_TOUCH, so a touch that arrives as a button press does not hide
    // the controls.
    return e.kind == InputKind::KeyPress || (e.kind == InputKind::ButtonPress && !(e.mods & INPUT_MOD_TOUCH));
}

void let_go_of_controls() {
    g_touch.fingers.joystick = g_touch.fingers.jump = g_touch.fingers.look = NO_FINGER;
}

// The taps of one frame, counted for the game to take.
void forget_taps(TouchFingers* f) {
    f->fly = f->inventory = f->next_item = 0;
    f->jump_tapped = false;
}

// The control found first in touch_controls_hit's order takes the finger. A new finger on the
// joystick or jump button, or on open screen, replaces whichever finger held it before.
void touch_down(const InputEvent& e, float width, float height) {
    TouchFingers& f = g_touch.fingers;
    switch (touch_controls_hit(e.x, e.y, width, height)) {
        case TouchControl::Joystick:
            f.joystick = e.code;
            f.knob = {e.x, e.y};
            break;
        case TouchControl::Jump:
            f.jump = e.code;
            f.jump_tapped = true;
            break;
        // The touch is used up here, so it neither acts nor turns the view.
        case TouchControl::Break: break;  // no action of its own, but no look either
        case TouchControl::Inventory: f.inventory++; break;
        case TouchControl::NextItem: f.next_item++; break;
        case TouchControl::Fly: f.fly++; break;
        case TouchControl::None:
            f.look = e.code;
            f.look_at = {e.x, e.y};
            break;
    }
}

// Each move adds its distance from the last seen point: moves from x 100 to 110 and then to 125
// give looked.x 25.
void touch_move(const InputEvent& e) {
    TouchFingers& f = g_touch.fingers;
    if (e.code == f.joystick) f.knob = {e.x, e.y};
    if (e.code == f.look) {
        f.looked = {f.looked.x + e.x - f.look_at.x, f.looked.y + e.y - f.look_at.y};
        f.look_at = {e.x, e.y};
    }
}

// Clears every control held by this finger.
void touch_up(int finger) {
    for (int* held : {&g_touch.fingers.joystick, &g_touch.fingers.jump, &g_touch.fingers.look}) {
        if (*held == finger) *held = NO_FINGER;
    }
}

// A finger that is missing from the frame's touch list gets released by update, even without a
// TouchUp event.
bool finger_still_down(const FrameInput& input, int finger) {
    return std::any_of(input.touches, input.touches + input.touch_count,
                       [finger](const TouchPoint& t) { return t.id == finger; });
}

// Turns screen fractions into pixels: x 0.25 on a screen 1280 px wide gives 320.
Vector2 control_centre(float x, float y, float width, float height) { return {x * width, y * height}; }

void draw_touch_button(const TouchButton& b, const char* label, bool held, float width, float height) {
    const Vector2 c = control_centre(b.x, b.y, width, height);
    DrawCircleV(c, b.radius, held ? TOUCH_HELD : TOUCH_FACE);
    DrawRing(c, b.radius - 3.0f, b.radius, 0.0f, 360.0f, 48, TOUCH_RIM);
    // The label is 38% of the radius, never below 10: radius 55 gives 20 px, and radius 20 gives
    // 10.
    const int size = std::max(10, static_cast<int>(b.radius * 0.38f));
    label = tr(label);
    DrawText(label, static_cast<int>(c.x) - MeasureText(label, size) / 2, static_cast<int>(c.y) - size / 2, size,
             TOUCH_LABEL);
}

}  // namespace

void touch_controls_init() { std::printf("[touch_controls] init\n"); }

// Starts from the current layout, so anything the section leaves out keeps its present value
// rather than the start value.
void touch_controls_apply_manifest(const char* text) {
    if (!text) return;
    JsonSpan section;
    if (!json_object(KEYS.value(text, "touch_controls"), &section)) return;

    TouchControlsConfig cfg = touch_controls_config();
    // `enabled` is 0 only when read_word_value matches "false"; every other outcome sets it to 1.
    cfg.enabled = read_word_value(KEYS.value(section, "enabled"), "false") ? 0 : 1;
    JsonSpan object;
    if (json_object(KEYS.value(section, "joystick"), &object)) {
        read_number_value(KEYS.value(object, "x"), &cfg.joystick.x);
        read_number_value(KEYS.value(object, "y"), &cfg.joystick.y);
        read_number_value(KEYS.value(object, "radius"), &cfg.joystick.radius);
        read_number_value(KEYS.value(object, "knob_radius"), &cfg.joystick.knob_radius);
    }
    if (json_object(KEYS.value(section, "buttons"), &object)) {
        read_button(object, "jump", &cfg.jump_button);
        read_button(object, "break", &cfg.break_button);
        read_button(object, "inv", &cfg.inventory_button);
        read_button(object, "next", &cfg.next_item_button);
        read_button(object, "fly", &cfg.fly_button);
    }

    // The HUD poller hands over every manifest it fetches: log only news.
    const TouchControlsConfig before = under_lock(g_touch.mutex, [&cfg] { return std::exchange(g_touch.config, cfg); });
    if (std::memcmp(&cfg, &before, sizeof cfg) == 0) return;
    std::printf("[touch_controls] config aplicada: enabled=%d, js=(%.2f,%.2f) r=%.0f\n", cfg.enabled, cfg.joystick.x,
                cfg.joystick.y, cfg.joystick.radius);
}

// The joystick is tested first, then the buttons in order, so where areas overlap the earlier
// control wins. The break button is tested even though it is not drawn.
TouchControl touch_controls_hit(float x, float y, float screen_width, float screen_height) {
    const TouchControlsConfig cfg = touch_controls_config();
    if (on_control(x, y, cfg.joystick.x * screen_width, cfg.joystick.y * screen_height, cfg.joystick.radius)) {
        return TouchControl::Joystick;
    }
    const struct {
        const TouchButton& button;
        TouchControl control;
    } buttons[] = {{cfg.jump_button, TouchControl::Jump}, {cfg.break_button, TouchControl::Break},
                   {cfg.inventory_button, TouchControl::Inventory}, {cfg.next_item_button, TouchControl::NextItem},
                   {cfg.fly_button, TouchControl::Fly}};
    for (const auto& b : buttons) {
        if (on_control(x, y, b.button.x * screen_width, b.button.y * screen_height, b.button.radius)) return b.control;
    }
    return TouchControl::None;
}

// The ON mode shows the controls whatever the input. AUTO shows them on a touch-down and hides
// them on a key press, a non-touch button press or the wheel. The events are handled in arrival
// order, so a key press followed by a touch in the same frame leaves them shown. When touch is not
// allowed, the events are still checked for hiding but do not act.
void touch_controls_update(const FrameInput& input, float screen_width, float screen_height) {
    TouchFingers& f = g_touch.fingers;
    f.looked = {};
    forget_taps(&f);
    f.screen = {screen_width, screen_height};
    const int mode = options().touch_controls;
    const bool allowed = mode == TOUCH_CONTROLS_ON || (mode == TOUCH_CONTROLS_AUTO && touch_controls_config().enabled);
    if (mode == TOUCH_CONTROLS_ON) f.shown = true;
    for (const InputEvent& e : input.events) {
        if (mode == TOUCH_CONTROLS_AUTO && keyboard_or_mouse(e)) f.shown = false;
        if (!allowed) continue;
        switch (e.kind) {
            case InputKind::TouchDown:
                f.shown = true;
                touch_down(e, screen_width, screen_height);
                break;
            case InputKind::TouchMove: touch_move(e); break;
            case InputKind::TouchUp: touch_up(e.code); break;
            default: break;
        }
    }
    // The wheel is checked after the events, so it hides the controls even when a touch came in
    // the same frame.
    if (mode == TOUCH_CONTROLS_AUTO && input.wheel != 0.0f) f.shown = false;
    if (!allowed) f.shown = false;
    // While hidden, nothing stays held and this frame's taps are dropped, so the getters report
    // nothing.
    if (!f.shown) {
        let_go_of_controls();
        forget_taps(&f);
        return;
    }
    for (int* held : {&f.joystick, &f.jump, &f.look}) {
        if (*held != NO_FINGER && !finger_still_down(input, *held)) *held = NO_FINGER;
    }
}

// Only the jump button shows a held state; the break button is left undrawn.
void touch_controls_draw(float screen_width, float screen_height) {
    if (!g_touch.fingers.shown) return;
    const TouchControlsConfig cfg = touch_controls_config();
    const TouchJoystick& j = cfg.joystick;
    const Vector2 centre = control_centre(j.x, j.y, screen_width, screen_height);
    DrawCircleV(centre, j.radius, TOUCH_BASE);
    DrawRing(centre, j.radius - 3.0f, j.radius, 0.0f, 360.0f, 64, TOUCH_RIM);
    float forward_back, sideways;
    touch_controls_get_movement(&forward_back, &sideways);
    // Screen y grows downward, so a positive forward_back (back, as S) puts the knob below the
    // centre.
    DrawCircleV({centre.x + sideways * j.radius, centre.y + forward_back * j.radius}, j.knob_radius, TOUCH_KNOB);
    draw_touch_button(cfg.jump_button, JUMP_LABEL, g_touch.fingers.jump != NO_FINGER, screen_width, screen_height);
    draw_touch_button(cfg.inventory_button, INVENTORY_LABEL, false, screen_width, screen_height);
    draw_touch_button(cfg.next_item_button, NEXT_ITEM_LABEL, false, screen_width, screen_height);
    draw_touch_button(cfg.fly_button, FLY_LABEL, false, screen_width, screen_height);
}

bool touch_controls_shown() { return g_touch.fingers.shown; }

// The knob's offset from the centre, in ring radii, is capped at length 1: a finger 220 px right
// of a 110 px ring's centre gives dx 2, which is scaled to sideways 1.
void touch_controls_get_movement(float* forward_back, float* sideways) {
    *forward_back = *sideways = 0.0f;
    if (g_touch.fingers.joystick == NO_FINGER) return;
    const TouchControlsConfig cfg = touch_controls_config();
    const Vector2 screen = g_touch.fingers.screen;
    const Vector2 centre = control_centre(cfg.joystick.x, cfg.joystick.y, screen.x, screen.y);
    const float dx = (g_touch.fingers.knob.x - centre.x) / cfg.joystick.radius;
    const float dy = (g_touch.fingers.knob.y - centre.y) / cfg.joystick.radius;
    const float length = std::hypot(dx, dy);
    const float scale = length > 1.0f ? 1.0f / length : 1.0f;  // the knob stays within the ring
    *forward_back = dy * scale;
    *sideways = dx * scale;
}

Vector2 touch_controls_look() { return g_touch.fingers.looked; }
// A tap counts even if the finger lifted again within the same frame.
bool touch_controls_jump_pressed() { return g_touch.fingers.jump != NO_FINGER || g_touch.fingers.jump_tapped; }
int touch_controls_fly_pressed() { return g_touch.fingers.fly; }
int touch_controls_inventory_pressed() { return g_touch.fingers.inventory; }
int touch_controls_next_item_pressed() { return g_touch.fingers.next_item; }

TouchControlsConfig touch_controls_config() { return under_lock(g_touch.mutex, [] { return g_touch.config; }); }

// The layout is restored under the lock; the fingers belong to the render thread and are replaced
// without it.
void touch_controls_reset() {
    under_lock(g_touch.mutex, [] { g_touch.config = START_CONFIG; });
    g_touch.fingers = TouchFingers{};
}
