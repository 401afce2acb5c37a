/*
 * Keeps the server-defined HUD table. A ManifestPoller is given the "hud" manifest path and hands
 * each manifest to read_hud_manifest, which parses the HUD table and passes the same text to the
 * touch controls. parse_hud_manifest builds a complete new table without holding the lock. It then
 * takes the table mutex, carries over values of ids that remain, and copies the whole table in.
 * The render thread reads the switch and the elements, and stores values, under the same mutex, so
 * it sees either the old table or the new one whole.
 */
#include "hud_config.h"

#include "base.h"
#include "json_scan.h"
#include "manifest_poller.h"
#include "touch_controls.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// Key patterns are cut to 63 characters; tab, newline, carriage return and space are skipped
// before a value.
constexpr KeyScan HUD_KEYS = {64, "\t\n\r "};

// Every manifest is read whole, the first as any other.
void read_hud_manifest(const char* manifest, bool) {
    parse_hud_manifest(manifest);
    touch_controls_apply_manifest(manifest);
}

constexpr ManifestKind HUD_MANIFEST = {"hud", "/hud/manifest.json", std::chrono::seconds(10), nullptr,
                                       read_hud_manifest, nullptr};

struct HudConfigState {
    // Published by the poller's thread, read and given values by the render thread.
    struct Table {
        std::mutex mutex;
        int hud_enabled = 1;
        HudElement elements[HUD_MAX_ELEMENTS] = {};
    } table;
    ManifestPoller poller{HUD_MANIFEST};
};
HudConfigState g_hud_config;

// Red just after the '[', green and blue each after the next comma.
bool read_colour(JsonSpan object, float colour[3]) {
    const char* p = HUD_KEYS.value(object, "color");
    if (!p || *p != '[') return false;
    // For "color": [0.2, 0.5, 1], red is read just after '[', then each later component just after
    // the next comma. A missing component stops the loop with p null, though the earlier
    // components are already written.
    for (int i = 0; i < 3 && p; i++) {
        if (i > 0) p = json_find(JsonSpan{p, object.end}, ',');
        p = p ? read_number_value(p + 1, &colour[i]) : nullptr;
    }
    return p != nullptr;
}

int element_type(const char* text) {
    if (std::strcmp(text, "counter") == 0) return HUD_COUNTER;
    if (std::strcmp(text, "text") == 0) return HUD_TEXT;
    // An unknown type, or an absent one (which keeps the "bar" default), draws as a bar.
    return HUD_BAR;
}

// Fills `e` from one object; false when it has no id.
bool read_element(JsonSpan object, HudElement* e) {
    *e = HudElement{};
    char type[16] = "bar";
    // Members that are absent, or not of their kind, keep their defaults.
    read_string_value(HUD_KEYS.value(object, "id"), e->id, sizeof e->id);
    read_string_value(HUD_KEYS.value(object, "type"), type, sizeof type);
    read_string_value(HUD_KEYS.value(object, "label"), e->label, sizeof e->label);
    read_number_value(HUD_KEYS.value(object, "x"), &e->x);
    read_number_value(HUD_KEYS.value(object, "y"), &e->y);
    read_number_value(HUD_KEYS.value(object, "width"), &e->width);
    read_number_value(HUD_KEYS.value(object, "height"), &e->height);
    if (!read_colour(object, e->color)) e->color[0] = e->color[1] = e->color[2] = 1.0f;
    // Both may be drawn: only printable text is kept.
    copy_text(e->id, printable_for_log(e->id).c_str());
    copy_text(e->label, printable_for_log(e->label).c_str());
    e->type = element_type(type);
    e->active = 1;
    // The id is checked after the control bytes are replaced. An element without an id is cleared
    // and not counted, so the next object reuses its slot.
    if (e->id[0] == '\0') {
        *e = HudElement{};
        return false;
    }
    return true;
}

int read_elements(const char* text, HudElement (&table)[HUD_MAX_ELEMENTS]) {
    int filled = 0;
    json_each_object(HUD_KEYS.value(text, "elements"), [&](JsonSpan object) {
        if (read_element(object, &table[filled])) filled++;
        // The walk ends once 32 elements are filled; later objects are ignored.
        return filled < HUD_MAX_ELEMENTS;
    });
    return filled;
}

// The active element with this id, or null (called with the table locked).
HudElement* active_element(const char* id) {
    for (HudElement& e : g_hud_config.table.elements) {
        // With duplicate ids, the first active slot wins.
        if (e.active && std::strcmp(e.id, id) == 0) return &e;
    }
    return nullptr;
}

}  // namespace

void parse_hud_manifest(const char* text) {
    // Only a value starting with the word false turns the HUD off; a missing key leaves it on.
    const int enabled = read_word_value(HUD_KEYS.value(text, "hud_enabled"), "false") ? 0 : 1;
    HudElement table[HUD_MAX_ELEMENTS] = {};
    const int filled = read_elements(text, table);
    std::lock_guard<std::mutex> lock(g_hud_config.table.mutex);
    g_hud_config.table.hud_enabled = enabled;
    for (int i = 0; i < filled; i++) {
        // With duplicate new ids, each copy takes the old first match's value.
        if (const HudElement* old = active_element(table[i].id)) table[i].value = old->value;
    }
    // Slots past `filled` stay zeroed, so they are inactive.
    std::memcpy(g_hud_config.table.elements, table, sizeof table);
}

int hud_config_init() { return manifest_poller_start(g_hud_config.poller) ? 0 : -1; }

void hud_config_stop() { manifest_poller_stop(g_hud_config.poller); }

int hud_is_enabled() { return under_lock(g_hud_config.table.mutex, [] { return g_hud_config.table.hud_enabled; }); }

int hud_get_elements(HudElement* out, int capacity) {
    std::lock_guard<std::mutex> lock(g_hud_config.table.mutex);
    int copied = 0;
    for (const HudElement& e : g_hud_config.table.elements) {
        // A capacity of zero or less copies nothing.
        if (copied >= capacity) break;
        if (e.active) out[copied++] = e;
    }
    return copied;
}

void hud_set_value(const char* id, float value) {
    std::lock_guard<std::mutex> lock(g_hud_config.table.mutex);
    if (HudElement* e = active_element(id)) e->value = value;
}

void hud_config_reset() {
    std::lock_guard<std::mutex> lock(g_hud_config.table.mutex);
    g_hud_config.table.hud_enabled = 1;
    // Zeroing clears `active` in every slot and drops all stored values.
    std::memset(g_hud_config.table.elements, 0, sizeof g_hud_config.table.elements);
}
