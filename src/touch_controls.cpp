/*
 * Keeps the on-screen touch layout and tests touches against it. The layout starts as START_CONFIG
 * and is replaced when a manifest text with a "touch_controls" object is applied. Each lookup in
 * that text is limited to a brace-matched copy of its enclosing object, and any field the manifest
 * leaves out keeps its current value. One mutex guards the layout, because manifests are applied
 * from the HUD poller while the render thread hit-tests. Readers work on a copy taken under that
 * lock. Positions are fractions of the screen size, while radii are pixels.
 */
#include "touch_controls.h"

#include "content.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <raylib.h>
#include <string>

namespace {

constexpr size_t KEY_CAPACITY = 64;
constexpr const char* WHITESPACE = "\t\n ";
// Touches a little beside a control still belong to it.
constexpr float HIT_RADIUS_FACTOR = 1.5f;

// The fields are the enabled flag, the joystick (x, y, radius, knob_radius), then five buttons of
// x, y and radius each. That makes 4 + 5 × 3 = 19 floats, as the assert below checks.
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

// The HUD poller applies manifests while the render thread hit-tests.
std::mutex g_mtx;
TouchControlsConfig g_cfg = START_CONFIG;

// The object under `key` (braces counted), as a text of its own so that its
// members are looked up only inside it; empty when there is none.
std::string tc_find_obj(const char* text, const char* key) {
    // Returns empty when the key is missing or its value does not open with a brace.
    const char* value = scan_quoted_key(text, key, KEY_CAPACITY, WHITESPACE);
    if (!value || *value != '{') return {};
    int depth = 0;
    // Braces are counted wherever they appear. For {"a":{"b":1}} the depth runs 1, 2, 1, 0, and
    // the whole text is returned.
    for (const char* p = value; *p; p++) {
        if (*p == '{') depth++;
        if (*p == '}' && --depth == 0) return std::string(value, p + 1);
    }
    // An object that is never closed counts as absent.
    return {};
}

// Keeps `current` when the key is missing or strtof reads no digits, so a bad value never zeroes a
// field.
float tc_extract_num(const std::string& object, const char* key, float current) {
    const char* value = scan_quoted_key(object.c_str(), key, KEY_CAPACITY, WHITESPACE);
    if (!value) return current;
    char* end = nullptr;
    const float number = std::strtof(value, &end);
    return end == value ? current : number;
}

int read_enabled(const std::string& section) {
    const char* value = scan_quoted_key(section.c_str(), "enabled", KEY_CAPACITY, WHITESPACE);
    // Only a value starting with "false" disables the controls. A section without "enabled" turns
    // them back on.
    return value && std::strncmp(value, "false", 5) == 0 ? 0 : 1;
}

void read_button(const std::string& buttons, const char* key, TouchButton* button) {
    const std::string object = tc_find_obj(buttons.c_str(), key);
    // A button missing from the manifest keeps its current placement.
    if (object.empty()) return;
    button->x = tc_extract_num(object, "x", button->x);
    button->y = tc_extract_num(object, "y", button->y);
    button->radius = tc_extract_num(object, "radius", button->radius);
}

bool on_control(float x, float y, float cx, float cy, float radius) {
    // With a radius of 30, touches up to 45 pixels from the centre count.
    return std::hypot(x - cx, y - cy) <= HIT_RADIUS_FACTOR * radius;
}

}  // namespace

void touch_controls_init() { std::printf("[touch_controls] init\n"); }

void touch_controls_apply_manifest(const char* text) {
    if (!text) return;
    const std::string section = tc_find_obj(text, "touch_controls");
    if (section.empty()) return;

    // Starts from the live layout so that a partial manifest changes only the fields it names.
    TouchControlsConfig cfg = touch_controls_config();
    cfg.enabled = read_enabled(section);
    const std::string joystick = tc_find_obj(section.c_str(), "joystick");
    if (!joystick.empty()) {
        cfg.joystick.x = tc_extract_num(joystick, "x", cfg.joystick.x);
        cfg.joystick.y = tc_extract_num(joystick, "y", cfg.joystick.y);
        cfg.joystick.radius = tc_extract_num(joystick, "radius", cfg.joystick.radius);
        cfg.joystick.knob_radius = tc_extract_num(joystick, "knob_radius", cfg.joystick.knob_radius);
    }
    const std::string buttons = tc_find_obj(section.c_str(), "buttons");
    if (!buttons.empty()) {
        read_button(buttons, "jump", &cfg.jump_button);
        read_button(buttons, "break", &cfg.break_button);
        read_button(buttons, "inv", &cfg.inventory_button);
        read_button(buttons, "next", &cfg.next_item_button);
        read_button(buttons, "fly", &cfg.fly_button);
    }

    {
        std::lock_guard<std::mutex> lock(g_mtx);
        // The HUD poller hands over every manifest it fetches: log only news.
        if (std::memcmp(&cfg, &g_cfg, sizeof cfg) == 0) return;
        g_cfg = cfg;
    }
    std::printf("[touch_controls] config aplicada: enabled=%d, js=(%.2f,%.2f) r=%.0f\n", cfg.enabled, cfg.joystick.x,
                cfg.joystick.y, cfg.joystick.radius);
}

// Example: a joystick at (0.25, 0.75) on a 1280×720 screen centres at (320, 540). With radius 110
// it takes touches up to 165 pixels away.
int touch_controls_hit(float x, float y, float screen_width, float screen_height) {
    const TouchControlsConfig cfg = touch_controls_config();
    // The enabled flag is not consulted: a touch on a hidden control is still taken.
    if (on_control(x, y, cfg.joystick.x * screen_width, cfg.joystick.y * screen_height, cfg.joystick.radius)) return 1;
    for (const TouchButton* b : {&cfg.jump_button, &cfg.break_button, &cfg.inventory_button, &cfg.next_item_button,
                                 &cfg.fly_button}) {
        if (on_control(x, y, b->x * screen_width, b->y * screen_height, b->radius)) return 1;
    }
    return 0;
}

// Finds the touch by its id, not its index. An id that is not currently down reports 0.
int touch_controls_is_touch_consumed(int touch_id) {
    const int count = GetTouchPointCount();
    for (int i = 0; i < count; i++) {
        if (GetTouchPointId(i) != touch_id) continue;
        const Vector2 point = GetTouchPosition(i);
        return touch_controls_hit(point.x, point.y, static_cast<float>(GetScreenWidth()),
                                  static_cast<float>(GetScreenHeight()));
    }
    return 0;
}

void touch_controls_update() {}

void touch_controls_draw() {}

void touch_controls_get_movement(int* dx, int* dy) {
    if (dx) *dx = 0;
    if (dy) *dy = 0;
}

int touch_controls_jump_pressed() { return 0; }

int touch_controls_fly_pressed() { return 0; }

int touch_controls_inventory_pressed() { return 0; }

int touch_controls_next_item_pressed() { return 0; }

// Returns a copy so the caller never reads a layout half-replaced by the poller.
TouchControlsConfig touch_controls_config() {
    std::lock_guard<std::mutex> lock(g_mtx);
    return g_cfg;
}

void touch_controls_reset() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_cfg = START_CONFIG;
}
