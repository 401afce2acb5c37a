#include "touch_controls.h"

#include "base.h"
#include "json_scan.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr KeyScan KEYS = {64, "\t\n "};
// Touches a little beside a control still belong to it.
constexpr float HIT_RADIUS_FACTOR = 1.5f;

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

void read_button(JsonSpan buttons, const char* key, TouchButton* button) {
    JsonSpan object;
    if (!json_object(KEYS.value(buttons, key), &object)) return;
    read_number_value(KEYS.value(object, "x"), &button->x);
    read_number_value(KEYS.value(object, "y"), &button->y);
    read_number_value(KEYS.value(object, "radius"), &button->radius);
}

bool on_control(float x, float y, float cx, float cy, float radius) {
    return std::hypot(x - cx, y - cy) <= HIT_RADIUS_FACTOR * radius;
}

}  // namespace

void touch_controls_init() { std::printf("[touch_controls] init\n"); }

void touch_controls_apply_manifest(const char* text) {
    if (!text) return;
    JsonSpan section;
    if (!json_object(KEYS.value(text, "touch_controls"), &section)) return;

    // A number that is missing or does not convert keeps the current value.
    TouchControlsConfig cfg = touch_controls_config();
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
    const TouchControlsConfig before = under_lock(g_mtx, [&cfg] { return std::exchange(g_cfg, cfg); });
    if (std::memcmp(&cfg, &before, sizeof cfg) == 0) return;
    std::printf("[touch_controls] config aplicada: enabled=%d, js=(%.2f,%.2f) r=%.0f\n", cfg.enabled, cfg.joystick.x,
                cfg.joystick.y, cfg.joystick.radius);
}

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

TouchControlsConfig touch_controls_config() { return under_lock(g_mtx, [] { return g_cfg; }); }

void touch_controls_reset() { under_lock(g_mtx, [] { g_cfg = START_CONFIG; }); }
