// What is drawn over the 3-D view: the HUD (hotbar, backpack, server-defined
// elements, status line), the FPS text and the in-game menu. Render thread,
// inside a frame.
#pragma once

#include "app.h"
#include "hud_config.h"
#include "util.h"

#include <cstddef>

struct ShaderAttribs;

// What the frame draws with beside raylib (the overlays and the sky); the
// records and the texture names are updated in place by the hot reloads, so
// they are handed over by address.
struct OverlayResources {
    const ShaderAttribs* block;
    const ShaderAttribs* ui;
    const GLuint* atlas;
    const ShaderAttribs* sky;
    const GLuint* sky_texture;
};

// The HUD of one frame: backpack grid, server-defined elements, hotbar and
// status line, in the render size of `g`.
void draw_hud(const OverlayResources& overlays, const FpsCounter& fps);
// Status line of the HUD: chunk, position, players, time of day and frame rate.
void hud_status_line(char* out, size_t size, const PlayerState& me, int players, float day_phase, unsigned fps);
// Light text with a dark shadow one pixel down and right, in screen coordinates.
void draw_shadowed_text(const char* text, int x, int y, int size);
// "FPS: %d" in the top-left corner.
void draw_fps_overlay();
// The dimmed screen with the menu's texts.
void draw_menu_overlay();
