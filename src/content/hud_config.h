// The server-defined HUD: a background poller keeps the HUD switch and up to
// 32 elements (bars, counters, texts) from the content server's manifest; the
// game server's values fill the elements.
#pragma once

inline constexpr int HUD_MAX_ELEMENTS = 32;

enum HudElementType { HUD_BAR = 0, HUD_COUNTER = 1, HUD_TEXT = 2 };

struct HudElement {
    char id[32];
    int type;        // HudElementType
    float x, y;      // centre as fractions of the render size (y from the bottom)
    float width, height;
    float color[3];  // red, green, blue, 0..1
    char label[64];
    float value;
    int active;
};

// Starts the poller (render thread, at start-up): 0 started or already
// running, -1 when no thread could be made.
int hud_config_init();
// Stops the poller promptly and waits for it (render thread, at exit).
void hud_config_stop();
// The HUD switch (1 until a manifest says otherwise).
int hud_is_enabled();
// Copies the active elements, in table order, into `out`; returns how many.
int hud_get_elements(HudElement* out, int capacity);
// Stores `value` in the first active element with this id; unknown ids change nothing.
void hud_set_value(const char* id, float value);

// Reads a manifest and publishes its table; values of ids that stay are kept.
void parse_hud_manifest(const char* text);
// Empties the table and turns the HUD on again, as at program start (tests).
void hud_config_reset();
