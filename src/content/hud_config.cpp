#include "hud_config.h"

#include "base.h"
#include "content.h"
#include "json_scan.h"
#include "touch_controls.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr auto POLL_PERIOD = std::chrono::seconds(10);
constexpr KeyScan KEYS = {64, "\t\n\r "};

std::mutex g_mtx;
int g_hud_enabled = 1;
HudElement g_elements[HUD_MAX_ELEMENTS];
Poller g_poller;

// Red just after the '[', green and blue each after the next comma.
bool read_colour(JsonSpan object, float colour[3]) {
    const char* p = KEYS.value(object, "color");
    if (!p || *p != '[') return false;
    for (int i = 0; i < 3 && p; i++) {
        if (i > 0) p = json_find(JsonSpan{p, object.end}, ',');
        p = p ? read_number_value(p + 1, &colour[i]) : nullptr;
    }
    return p != nullptr;
}

int element_type(const char* text) {
    if (std::strcmp(text, "counter") == 0) return HUD_COUNTER;
    if (std::strcmp(text, "text") == 0) return HUD_TEXT;
    return HUD_BAR;
}

// Fills `e` from one object; false when it has no id.
bool read_element(JsonSpan object, HudElement* e) {
    *e = HudElement{};
    char type[16] = "bar";
    // Members that are absent, or not of their kind, keep their defaults.
    read_string_value(KEYS.value(object, "id"), e->id, sizeof e->id);
    read_string_value(KEYS.value(object, "type"), type, sizeof type);
    read_string_value(KEYS.value(object, "label"), e->label, sizeof e->label);
    read_number_value(KEYS.value(object, "x"), &e->x);
    read_number_value(KEYS.value(object, "y"), &e->y);
    read_number_value(KEYS.value(object, "width"), &e->width);
    read_number_value(KEYS.value(object, "height"), &e->height);
    if (!read_colour(object, e->color)) e->color[0] = e->color[1] = e->color[2] = 1.0f;
    // Both may be drawn: only printable text is kept.
    copy_text(e->id, printable_for_log(e->id).c_str());
    copy_text(e->label, printable_for_log(e->label).c_str());
    e->type = element_type(type);
    e->active = 1;
    if (e->id[0] == '\0') {
        *e = HudElement{};
        return false;
    }
    return true;
}

int read_elements(const char* text, HudElement (&table)[HUD_MAX_ELEMENTS]) {
    int filled = 0;
    json_each_object(KEYS.value(text, "elements"), [&](JsonSpan object) {
        if (read_element(object, &table[filled])) filled++;
        return filled < HUD_MAX_ELEMENTS;
    });
    return filled;
}

// The active element with this id, or null (called with g_mtx held).
HudElement* active_element(const char* id) {
    for (HudElement& e : g_elements) {
        if (e.active && std::strcmp(e.id, id) == 0) return &e;
    }
    return nullptr;
}

void poll_manifest() {
    char url[512];
    std::snprintf(url, sizeof url, "%s/hud/manifest.json", content_base_url());
    HttpBuffer manifest;
    if (content_fetch(url, nullptr, MANIFEST_TRANSFER, &manifest, true).ok()) {
        parse_hud_manifest(manifest.data);
        touch_controls_apply_manifest(manifest.data);
    }
    http_buffer_free(&manifest);
}

}  // namespace

void parse_hud_manifest(const char* text) {
    const int enabled = read_word_value(KEYS.value(text, "hud_enabled"), "false") ? 0 : 1;
    HudElement table[HUD_MAX_ELEMENTS] = {};
    const int filled = read_elements(text, table);
    std::lock_guard<std::mutex> lock(g_mtx);
    g_hud_enabled = enabled;
    for (int i = 0; i < filled; i++) {
        if (const HudElement* old = active_element(table[i].id)) table[i].value = old->value;
    }
    std::memcpy(g_elements, table, sizeof table);
}

int hud_config_init() {
    if (g_poller.running()) return 0;
    return content_start_polling(g_poller, "hud", poll_manifest, POLL_PERIOD) ? 0 : -1;
}

void hud_config_stop() { g_poller.stop(); }

int hud_is_enabled() { return under_lock(g_mtx, [] { return g_hud_enabled; }); }

int hud_get_elements(HudElement* out, int capacity) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int copied = 0;
    for (const HudElement& e : g_elements) {
        if (copied >= capacity) break;
        if (e.active) out[copied++] = e;
    }
    return copied;
}

void hud_set_value(const char* id, float value) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (HudElement* e = active_element(id)) e->value = value;
}

void hud_config_reset() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_hud_enabled = 1;
    std::memset(g_elements, 0, sizeof g_elements);
}
