/*
 * Draws the HUD over the 3-D view, switching between raw GL for item icons and bars and raylib for
 * frames and text. draw_hud fetches the server-defined elements and draws the hotbar frames with
 * raylib. It then opens a GL pass that clears depth and draws backpack icons (when open), bar
 * elements and hotbar icons. Last come texts: slot counts, counter and text elements, and the
 * status line. Icon positions are clip-space offsets, and the helpers convert them to raylib
 * screen coordinates through the render size and scale factor held in g.
 */
#include "overlays.h"

#include "buffers.h"
#include "day_cycle.h"
#include "item.h"
#include "matrix.h"
#include "raylib_compat.h"
#include "shaders.h"

#include <GL/gl.h>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

constexpr float BACKPACK_COLUMN_STEP = 0.11f;
// Slot spacing in clip units; a row step is 1.6 times the column step.
constexpr float BACKPACK_ROW_STEP = 0.11f * 1.6f;
constexpr float BACKPACK_TOP = 0.35f;
constexpr float ITEM_ICON_SIZE = 0.5f;
constexpr float HOTBAR_ROW = -0.88f;
constexpr float BAR_BACKGROUND[4] = {0.1f, 0.1f, 0.1f, 0.85f};
constexpr Color HUD_TEXT_COLOR = {245, 245, 245, 255};
constexpr Color HUD_SHADOW = {0, 0, 0, 200};

// Prepares the block shader for icons: camera at z = 5, the atlas in texture unit 0, the time of
// day for shading. Depth testing is on so each cube's own faces hide one another.
void begin_item_icons(const OverlayResources& r) {
    const ShaderAttribs& block = *r.block;
    glUseProgram(block.program);
    glUniform3f(block.camera, 0.0f, 0.0f, 5.0f);
    glUniform1i(block.sampler, 0);
    glUniform1f(block.timer, time_of_day());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, *r.atlas);
    glEnable(GL_DEPTH_TEST);
}

// Each icon gets a fresh vertex buffer that is deleted right after its draw; plants and cubes use
// different meshes.
void draw_item_icon(const ShaderAttribs& block, int item, float ox, float oy) {
    float matrix[16];
    set_matrix_item_at(matrix, g->width, g->height, g->scale_factor, ox, oy);
    glUniformMatrix4fv(block.matrix, 1, GL_FALSE, matrix);
    if (is_plant(item)) {
        GLuint buffer = gen_plant_buffer(0.0f, 0.0f, 0.0f, ITEM_ICON_SIZE, item);
        draw_plant(&block, buffer);
        del_buffer(buffer);
    } else {
        GLuint buffer = gen_cube_buffer(0.0f, 0.0f, 0.0f, ITEM_ICON_SIZE, item);
        draw_cube(&block, buffer);
        del_buffer(buffer);
    }
}

// Nine centred columns: j % 9 - 4 runs from -4 to 4. For j = 13, x is 0 and the row is 1, so y is
// 0.35 - 0.176 = 0.174.
float backpack_x(int j) { return static_cast<float>(j % 9 - 4) * BACKPACK_COLUMN_STEP; }
float backpack_y(int j) { return BACKPACK_TOP - static_cast<float>(j / 9) * BACKPACK_ROW_STEP; }
float hotbar_x(int slot) { return static_cast<float>(slot - 4) * BACKPACK_COLUMN_STEP; }

void draw_backpack(const OverlayResources& r) {
    begin_item_icons(r);
    // Backpack index j is inventory slot HOTBAR_SIZE + j; empty slots draw nothing.
    for (int j = 0; j < INVENTORY_SIZE - HOTBAR_SIZE; j++) {
        const InventorySlot& slot = g->inventory[HOTBAR_SIZE + j];
        if (slot.count <= 0) continue;
        draw_item_icon(*r.block, slot.item, backpack_x(j), backpack_y(j));
    }
}

void draw_hotbar_icons(const OverlayResources& r) {
    begin_item_icons(r);
    for (int i = 0; i < HOTBAR_SIZE; i++) {
        const InventorySlot& slot = g->inventory[i];
        if (slot.count > 0) draw_item_icon(*r.block, slot.item, hotbar_x(i), HOTBAR_ROW);
    }
}

// Two triangles cover the rectangle from a temporary buffer, with the colour taken from whatever
// the caller set in aux1.
void draw_ui_rectangle(const ShaderAttribs& ui, float left, float bottom, float right, float top) {
    const GLfloat vertices[12] = {left, bottom, right, bottom, right, top, left, bottom, right, top, left, top};
    GLuint buffer = gen_buffer(sizeof vertices, vertices);
    glEnableVertexAttribArray(static_cast<GLuint>(ui.position));
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(static_cast<GLuint>(ui.position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableVertexAttribArray(static_cast<GLuint>(ui.position));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    del_buffer(buffer);
}

// The element's x and y are fractions of the render size for its centre, and width and height are
// render pixels. The dark background is drawn whole, then the coloured fill from the left edge: a
// value of 0.25 on a 200-wide bar fills 50.
void draw_bar(const ShaderAttribs& ui, const HudElement& e) {
    const float cx = g->width * e.x;
    const float cy = g->height * e.y;
    const float left = cx - e.width / 2, right = cx + e.width / 2;
    const float bottom = cy - e.height / 2, top = cy + e.height / 2;
    // The fill is clamped to 0..1, so a value outside that range draws an empty or full bar.
    const float fill = e.value < 0.0f ? 0.0f : e.value > 1.0f ? 1.0f : e.value;
    float matrix[16];
    set_matrix_2d(matrix, g->width, g->height);
    glUseProgram(ui.program);
    glUniformMatrix4fv(ui.matrix, 1, GL_FALSE, matrix);
    glUniform4f(ui.aux1, BAR_BACKGROUND[0], BAR_BACKGROUND[1], BAR_BACKGROUND[2], BAR_BACKGROUND[3]);
    draw_ui_rectangle(ui, left, bottom, right, top);
    glUniform4f(ui.aux1, e.color[0], e.color[1], e.color[2], 1.0f);
    draw_ui_rectangle(ui, left, bottom, left + e.width * fill, top);
}

// Render pixels (origin bottom-left) to raylib's screen coordinates (origin top-left).
Vector2 to_screen(float render_x, float render_y) {
    // A scale factor of zero or less is treated as 1. With height 1000 and scale 2, render y 900
    // becomes screen y 50.
    const float s = static_cast<float>(g->scale_factor > 0 ? g->scale_factor : 1);
    return {render_x / s, (g->height - render_y) / s};
}

// Only counter and text elements have text, and bars return here; a counter without a label shows
// its id. The text is centred on the element's position.
void draw_element_text(const HudElement& e) {
    char text[96];
    if (e.type == HUD_COUNTER) {
        std::snprintf(text, sizeof text, "%s: %d", e.label[0] ? e.label : e.id, hud_counter_value(e.value));
    } else if (e.type == HUD_TEXT) {
        std::snprintf(text, sizeof text, "%s", e.label);
    } else {
        return;
    }
    const Vector2 at = to_screen(g->width * e.x, g->height * e.y);
    const int size = 20;
    draw_shadowed_text(text, static_cast<int>(at.x) - MeasureText(text, size) / 2, static_cast<int>(at.y) - size / 2,
                       size);
}

// Clip-space offset to raylib screen coordinates.
Vector2 clip_to_screen(float ox, float oy) {
    // Clip offset -1 maps to render pixel 0 and +1 to the full render width or height.
    return to_screen((ox + 1.0f) * 0.5f * g->width, (oy + 1.0f) * 0.5f * g->height);
}

void draw_hotbar_frames() {
    // The frame side is half a column step of the render width, in screen units.
    const float cell = BACKPACK_COLUMN_STEP * 0.5f * g->width / static_cast<float>(g->scale_factor);
    for (int i = 0; i < HOTBAR_SIZE; i++) {
        const Vector2 c = clip_to_screen(hotbar_x(i), HOTBAR_ROW);
        const Rectangle r = {c.x - cell / 2, c.y - cell / 2, cell, cell};
        DrawRectangleRec(r, Color{0, 0, 0, 90});
        const bool selected = i == g->hotbar_slot;
        DrawRectangleLinesEx(r, selected ? 3.0f : 1.0f, selected ? Color{255, 255, 255, 255} : Color{160, 160, 160, 200});
    }
}

// The count is right-aligned in the slot's lower-right corner, half a frame from the slot centre.
void draw_slot_count(const InventorySlot& slot, float ox, float oy) {
    if (slot.count <= 0) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", slot.count);
    const Vector2 c = clip_to_screen(ox, oy);
    const float half = BACKPACK_COLUMN_STEP * 0.25f * g->width / static_cast<float>(g->scale_factor);
    draw_shadowed_text(text, static_cast<int>(c.x + half) - MeasureText(text, 16), static_cast<int>(c.y + half) - 16,
                       16);
}

void draw_hud_texts(const HudElement* elements, int n, const FpsCounter& fps) {
    // Hotbar counts always show; backpack counts show only while the inventory is open.
    for (int i = 0; i < HOTBAR_SIZE; i++) draw_slot_count(g->inventory[i], hotbar_x(i), HOTBAR_ROW);
    if (g->inventory_open) {
        for (int j = 0; j < INVENTORY_SIZE - HOTBAR_SIZE; j++) {
            draw_slot_count(g->inventory[HOTBAR_SIZE + j], backpack_x(j), backpack_y(j));
        }
    }
    for (int i = 0; i < n; i++) draw_element_text(elements[i]);
    char status[128];
    hud_status_line(status, sizeof status, g->players[0].state, g->player_count, time_of_day(), fps.fps);
    // The status line is right-aligned at the top with a 10-pixel margin.
    draw_shadowed_text(status, GetScreenWidth() - MeasureText(status, 16) - 10, 10, 16);
}

}  // namespace

void draw_shadowed_text(const char* text, int x, int y, int size) {
    DrawText(text, x + 1, y + 1, size, HUD_SHADOW);
    DrawText(text, x, y, size, HUD_TEXT_COLOR);
}

void draw_fps_overlay() {
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %d", GetFPS());
    DrawText(text, 10, 10, 20, Color{0, 228, 48, 255});
    // The second draw lands one pixel down and right, over the first.
    DrawText(text, 11, 11, 20, Color{0, 80, 0, 255});
}

void draw_menu_overlay() {
    const int sw = GetScreenWidth();
    const int sh = GetScreenHeight();
    DrawRectangle(0, 0, sw, sh, Color{0, 0, 0, 180});
    draw_text_centred("MENU", sh / 3, 60, Color{245, 245, 245, 255});
    draw_text_centred("ESC: Cerrar menu", sh / 2, 24, Color{102, 191, 255, 255});
    draw_text_centred("F2: Screenshot  F3: FPS  F4: Hitboxes  F5: Camara", sh / 2 + 40, 18, Color{180, 180, 200, 255});
}


// The chunk comes from the rounded position divided by 32, floored: x = -20 gives floor(-0.625) =
// -1. The hour is on a 12-hour clock: phase 0 is 12a, 0.5 is 12p and 0.75 is 6p.
void hud_status_line(char* out, size_t size, const PlayerState& me, int players, float day_phase, unsigned fps) {
    const int hour24 = static_cast<int>(day_phase * 24.0f);
    const int hour = hour24 % 12 == 0 ? 12 : hour24 % 12;
    std::snprintf(out, size, "(%d, %d) (%.2f, %.2f, %.2f) [%d, %d, %d] %d%cm %dfps",
                  static_cast<int>(std::floor(std::round(me.x) / 32.0f)),
                  static_cast<int>(std::floor(std::round(me.z) / 32.0f)), me.x, me.y, me.z, players, 0, 0, hour,
                  hour24 < 12 ? 'a' : 'p', static_cast<int>(fps));
}

// The frames go first so icons draw over them. Depth is cleared so the world's depth cannot hide
// icons, and the GL pass closes before raylib draws text on top.
void draw_hud(const OverlayResources& r, const FpsCounter& fps) {
    HudElement elements[HUD_MAX_ELEMENTS];
    const int n = hud_get_elements(elements, HUD_MAX_ELEMENTS);
    draw_hotbar_frames();
    {
        OwnGlPass pass;
        glClear(GL_DEPTH_BUFFER_BIT);
        if (g->inventory_open) draw_backpack(r);
        for (int i = 0; i < n; i++) {
            if (elements[i].type == HUD_BAR) draw_bar(*r.ui, elements[i]);
        }
        draw_hotbar_icons(r);
        glDisable(GL_DEPTH_TEST);
    }
    draw_hud_texts(elements, n, fps);
}

// Saturates instead of overflowing: NaN gives 0 and 3e9 gives INT_MAX, while in-range values
// truncate toward zero, so -2.7 gives -2.
int hud_counter_value(float value) {
    if (std::isnan(value)) return 0;
    const double v = value;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}
