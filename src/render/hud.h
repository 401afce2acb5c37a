// The HUD drawn over the 3-D view: its layout (hotbar, backpack, inset view,
// chat), the server-defined elements fitted into the room it leaves, and the
// status line. Render thread, inside a frame.
#pragma once

#include "fps_counter.h"
#include "game_state.h"

#include <GL/gl.h>
#include <cstddef>
#include <string>

struct ShaderAttribs;

// What the frame draws with beside raylib (overlays, sky); by address, as the
// hot reloads update the records and texture names in place.
struct OverlayResources {
    const ShaderAttribs* block;
    const ShaderAttribs* ui;
    const GLuint* atlas;
    const ShaderAttribs* sky;
    const GLuint* sky_texture;
};

inline constexpr int BACKPACK_SLOTS = INVENTORY_SIZE - HOTBAR_SIZE;

// A rectangle in render pixels, origin at the bottom-left corner, y upwards.
struct HudRect {
    int x, y, width, height;
};

// The chat's text, in HUD units: its size, and its gap above the hotbar; and
// how many lines of its log show at most.
inline constexpr float CHAT_FONT_UNITS = 20.0f;
inline constexpr float CHAT_ABOVE_HOTBAR_UNITS = 12.0f;
inline constexpr int CHAT_LINES_SHOWN = 8;

// The inset keeps the bottom-right corner; the hotbar is centred at the
// bottom, or ends a gap before the inset when centred it would reach it, its
// cells shrinking only when even that leaves too little room. The backpack
// takes the hotbar's columns, so the two read as one inventory and the
// backpack clears the inset too.
struct HudLayout {
    int width, height;                 // the render size laid out
    int scale;                         // render pixels per screen pixel (at least 1)
    float unit;                        // render pixels per HUD unit: the HUD scales with the render height
    HudRect inset;                     // picture of the inset view
    HudRect inset_frame;               // the inset with its border of the clear colour
    HudRect hotbar[HOTBAR_SIZE];       // inventory slots 0 to 8, left to right
    HudRect backpack[BACKPACK_SLOTS];  // inventory slots 9 to 35, rows of nine from the top
    HudRect backpack_panel;            // the backpack's cells with a margin around them
    HudRect chat;                      // the chat log and the typed line: above the hotbar, the left half
};

// Pure. `gui` is screen pixels a HUD unit, or 0 for a unit that follows the
// height (a render pixel at height 768).
HudLayout hud_layout(int width, int height, int scale, float gui = 0.0f);
// A server bar in render pixels, origin at the bottom-left corner.
struct HudBox {
    float left, bottom, right, top;
};
// Together the server's bars cover at most this share of the window.
inline constexpr float HUD_BARS_MAX_SHARE = 0.25f;
// Pure: each bar is clipped to the window, then cut to its largest part beside
// each `reserved` rectangle it reaches (hotbar, chat, open backpack); if the
// bars then cover more than HUD_BARS_MAX_SHARE of the window, all shrink about
// their centres by one factor. A bar with nothing left, or NaN, becomes empty
// (no width).
void hud_fit_bars(HudBox* bars, int count, int width, int height, const HudRect* reserved, int reserved_count);
// Whether a box covers no pixel.
bool hud_box_empty(const HudBox& box);
// What a counter element shows: NaN as 0, then truncated towards zero within
// the int range.
int hud_counter_value(float value);
// As it is while it fits `max_chars`, else in thousands, millions or billions
// ("12k", "3M") but never scaled down to nothing; INT_MAX, where larger values
// were held, with a "+" ("2G+").
std::string count_text(int value, int max_chars);

// Backpack, server-defined elements, hotbar and status line, as `view` and
// `world` have them.
void draw_hud(const OverlayResources& overlays, const FpsCounter& fps, const HudLayout& layout, const ViewState& view,
              const WorldState& world);
// Status line of the HUD: chunk, position, players, time of day and frame rate.
void hud_status_line(char* out, size_t size, const PlayerState& me, int players, float day_phase, unsigned fps);
// Releases the buffers the HUD keeps from frame to frame (before the window closes).
void overlays_release();
