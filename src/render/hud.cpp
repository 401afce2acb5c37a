#include "hud.h"

#include "day_cycle.h"
#include "hud_config.h"
#include "item.h"
#include "item_shapes.h"
#include "matrix.h"
#include "own_gl_pass.h"
#include "shaders.h"
#include "text_draw.h"

#include <GL/gl.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Rectangles of one colour that lie one after another in the bar buffer.
struct BarRun {
    float color[4];
    int first, count;  // vertices
};

// Kept from frame to frame; the GL buffers are released by overlays_release.
struct HudState {
    std::unordered_map<int, GLuint> icon_buffers;  // icon shapes by item, ICON_BUFFERS_KEPT at most
    GLuint bar_buffer = 0;                          // every server bar of the frame
    std::vector<GLfloat> bar_vertices;              // what the bar buffer is filled from
    std::vector<BarRun> bar_runs;                   // the draws over the bar buffer
};
HudState g_hud;

// The HUD is measured in HUD units: one unit is a render pixel at a render
// height of 768, so cells, icons and texts grow and shrink with the window.
constexpr float REFERENCE_HEIGHT = 768.0f;
constexpr int CELL = 48;
constexpr int CELL_GAP = 4;
constexpr int HOTBAR_BOTTOM = 22;
constexpr int BACKPACK_BOTTOM = 384;
constexpr int PANEL_PADDING = 6;
constexpr int SIDE_MARGIN = 8;
constexpr int INSET_CLEARANCE = 8;
// The inset view, in render pixels per scale factor, from the bottom-right corner.
constexpr int INSET_SIZE = 256;
constexpr int INSET_MARGIN = 32;
constexpr int INSET_BORDER = 3;

// An icon unit spans 8/7 of its cell: the turned cube of edge 0.5 then covers
// about 0.81 of the cell and leaves the frame free.
constexpr float ICON_UNIT_PER_CELL = 8.0f / 7.0f;
constexpr float ITEM_ICON_SIZE = 0.5f;

// Text sizes and distances in HUD units.
constexpr float COUNT_TEXT = 16.0f;
constexpr float COUNT_INSET = 3.0f;
constexpr float ELEMENT_TEXT = 20.0f;
constexpr float STATUS_TEXT = 16.0f;
constexpr float STATUS_MARGIN = 10.0f;

constexpr float BAR_BACKGROUND[4] = {0.1f, 0.1f, 0.1f, 0.85f};
constexpr Color SLOT_FILL = {0, 0, 0, 90};
constexpr Color SLOT_LINE = {160, 160, 160, 200};
constexpr Color SELECTED_SLOT_LINE = {255, 255, 255, 255};
constexpr Color BACKPACK_PANEL = {20, 20, 28, 150};

// `top` blended over `under` as one colour: what drawing both blends onto a pixel.
constexpr Color blended_over(Color top, Color under) {
    const float t = top.a / 255.0f, u = under.a / 255.0f * (1.0f - t), a = t + u;
    const auto channel = [&](unsigned char c_top, unsigned char c_under) {
        return static_cast<unsigned char>((c_top * t + c_under * u) / a + 0.5f);
    };
    return {channel(top.r, under.r), channel(top.g, under.g), channel(top.b, under.b),
            static_cast<unsigned char>(a * 255.0f + 0.5f)};
}
// A backpack slot's fill: the panel is not drawn under the slots, which saves
// blending each pixel twice.
constexpr Color SLOT_OVER_PANEL = blended_over(SLOT_FILL, BACKPACK_PANEL);

int units(float count, float unit) { return static_cast<int>(std::lround(count * unit)); }

HudRect grown(const HudRect& r, int by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

struct Columns {
    int left, cell, step;
};

// As HudLayout describes the hotbar.
Columns hotbar_columns(int width, float unit, int inset_left) {
    const int right_limit = inset_left - units(INSET_CLEARANCE, unit);
    const int room = right_limit - units(SIDE_MARGIN, unit);
    const float full = static_cast<float>(HOTBAR_SIZE * CELL + (HOTBAR_SIZE - 1) * CELL_GAP) * unit;
    const float shrink = full > static_cast<float>(room) ? std::max(room, 0) / full : 1.0f;
    const int cell = std::max(1, static_cast<int>(std::floor(CELL * unit * shrink)));
    const int gap = static_cast<int>(std::floor(CELL_GAP * unit * shrink));
    const int span = HOTBAR_SIZE * cell + (HOTBAR_SIZE - 1) * gap;
    return {std::min((width - span) / 2, right_limit - span), cell, cell + gap};
}

// Render pixels (origin bottom-left) to raylib's screen coordinates (origin top-left).
Vector2 to_screen(const HudLayout& l, float render_x, float render_y) {
    const float s = static_cast<float>(l.scale);
    return {render_x / s, (static_cast<float>(l.height) - render_y) / s};
}

Rectangle to_screen(const HudLayout& l, const HudRect& r) {
    const float s = static_cast<float>(l.scale);
    const Vector2 top_left = to_screen(l, static_cast<float>(r.x), static_cast<float>(r.y + r.height));
    return {top_left.x, top_left.y, static_cast<float>(r.width) / s, static_cast<float>(r.height) / s};
}

// A raylib text size (screen pixels) for a size in HUD units.
int text_size(const HudLayout& l, float size_units) {
    return std::max(1, static_cast<int>(std::lround(size_units * l.unit / static_cast<float>(l.scale))));
}

// The icons and bars keep their depths among themselves but are squeezed
// into this nearest share of the depth range. The world reaches it only
// within 0.0505 of the camera, half a millimetre past the near plane (0.05).
constexpr double HUD_DEPTH_SHARE = 0.01;

constexpr size_t ICON_BUFFERS_KEPT = 256;

void begin_item_icons(const OverlayResources& r, float day_phase) {
    const ShaderAttribs& block = *r.block;
    glUseProgram(block.program);
    glUniform3f(block.camera, 0.0f, 0.0f, 5.0f);
    glUniform1i(block.sampler, 0);
    glUniform1f(block.timer, day_phase);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, *r.atlas);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);  // the program writes opaque pixels or none: blending would only cost
}

// An icon's shape depends on its item alone: made once and kept until
// overlays_release, not once a frame.
struct IconShape {
    GLuint buffer;
    bool kept;  // false: made for this draw only, deleted after it
};

IconShape icon_shape(int item) {
    const auto found = g_hud.icon_buffers.find(item);
    if (found != g_hud.icon_buffers.end()) return {found->second, true};
    const GLuint buffer = is_plant(item) ? gen_plant_buffer(0.0f, 0.0f, 0.0f, ITEM_ICON_SIZE, item)
                                         : gen_cube_buffer(0.0f, 0.0f, 0.0f, ITEM_ICON_SIZE, item);
    // Item numbers come from the server: past a bound, shapes are not kept.
    if (g_hud.icon_buffers.size() >= ICON_BUFFERS_KEPT) return {buffer, false};
    g_hud.icon_buffers.emplace(item, buffer);
    return {buffer, true};
}

void draw_item_icon(const ShaderAttribs& block, const HudLayout& l, int item, const HudRect& cell) {
    float matrix[16];
    set_matrix_item_icon(matrix, l.width, l.height, static_cast<float>(cell.width) * ICON_UNIT_PER_CELL,
                         static_cast<float>(cell.x) + static_cast<float>(cell.width) * 0.5f,
                         static_cast<float>(cell.y) + static_cast<float>(cell.height) * 0.5f);
    glUniformMatrix4fv(block.matrix, 1, GL_FALSE, matrix);
    const IconShape shape = icon_shape(item);
    if (is_plant(item)) {
        draw_plant(&block, shape.buffer);
    } else {
        draw_cube(&block, shape.buffer);
    }
    if (!shape.kept) del_buffer(shape.buffer);
}

void draw_slot_icons(const OverlayResources& r, float day_phase, const HudLayout& l, const InventorySlot* slots,
                     const HudRect* cells, int count) {
    begin_item_icons(r, day_phase);
    for (int i = 0; i < count; i++) {
        if (slots[i].count > 0) draw_item_icon(*r.block, l, slots[i].item, cells[i]);
    }
}

// A bar on the render target: fill from `left` to `fill_right`, background
// from there to `right`.
struct BarRect {
    float left, bottom, right, top, fill_right;
    const float* color;
};

HudBox element_box(const HudLayout& l, const HudElement& e) {
    const float cx = l.width * e.x, cy = l.height * e.y;
    return {cx - e.width / 2, cy - e.height / 2, cx + e.width / 2, cy + e.height / 2};
}

BarRect bar_rect(const HudBox& box, const HudElement& e) {
    const float fill = e.value < 0.0f ? 0.0f : e.value > 1.0f ? 1.0f : e.value;
    return {box.left, box.bottom, box.right, box.top, box.left + (box.right - box.left) * fill, e.color};
}

// What the server's bars must leave free: the hotbar's cells, the chat, and
// the backpack while it is open.
int reserved_for_hud(const HudLayout& layout, bool backpack_open, HudRect* out) {
    const HudRect& first = layout.hotbar[0];
    const HudRect& last = layout.hotbar[HOTBAR_SIZE - 1];
    int n = 0;
    out[n++] = {first.x, first.y, last.x + last.width - first.x, first.height};
    out[n++] = layout.chat;
    if (backpack_open) out[n++] = layout.backpack_panel;
    return n;
}

bool bars_overlap(const BarRect* bars, int count) {
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            const BarRect& a = bars[i];
            const BarRect& b = bars[j];
            if (a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top) return true;
        }
    }
    return false;
}

// Two triangles in `color`, joining the last run when it has that colour.
void append_rectangle(float left, float bottom, float right, float top, const float (&color)[4]) {
    const int first = static_cast<int>(g_hud.bar_vertices.size() / 2);
    g_hud.bar_vertices.insert(g_hud.bar_vertices.end(),
                          {left, bottom, right, bottom, right, top, left, bottom, right, top, left, top});
    if (!g_hud.bar_runs.empty() && std::equal(color, color + 4, g_hud.bar_runs.back().color)) {
        g_hud.bar_runs.back().count += 6;
        return;
    }
    g_hud.bar_runs.push_back({{color[0], color[1], color[2], color[3]}, first, 6});
}

void append_fill(const BarRect& b) {
    const float color[4] = {b.color[0], b.color[1], b.color[2], 1.0f};
    append_rectangle(b.left, b.bottom, b.fill_right, b.top, color);
}

// The fill is opaque: the background shows, and is drawn, only right of it.
// Overlapping bars are drawn one after the other, as listed; otherwise their
// order cannot show, and all backgrounds go in one draw and each colour's
// fills in one more: a draw costs the software renderer far more than a bar's
// few pixels. (Colours sort by their bytes: a NaN from a manifest must not
// break the sort.)
void build_bar_rectangles(BarRect* bars, int count) {
    g_hud.bar_vertices.clear();
    g_hud.bar_runs.clear();
    const bool in_order = bars_overlap(bars, count);
    for (int i = 0; i < count; i++) {
        append_rectangle(bars[i].fill_right, bars[i].bottom, bars[i].right, bars[i].top, BAR_BACKGROUND);
        if (in_order) append_fill(bars[i]);
    }
    if (in_order) return;
    std::stable_sort(bars, bars + count, [](const BarRect& x, const BarRect& y) {
        return std::memcmp(x.color, y.color, 3 * sizeof(float)) < 0;
    });
    for (int i = 0; i < count; i++) append_fill(bars[i]);
}

// Every bar from one buffer kept from frame to frame, not a buffer made and
// deleted per rectangle.
void draw_bars(const ShaderAttribs& ui, const HudLayout& layout, bool backpack_open, const HudElement* elements,
               int n) {
    HudBox boxes[HUD_MAX_ELEMENTS];
    const HudElement* bar_elements[HUD_MAX_ELEMENTS];
    int listed = 0;
    for (int i = 0; i < n && listed < HUD_MAX_ELEMENTS; i++) {
        if (elements[i].type != HUD_BAR) continue;
        bar_elements[listed] = &elements[i];
        boxes[listed++] = element_box(layout, elements[i]);
    }
    HudRect reserved[3];
    hud_fit_bars(boxes, listed, layout.width, layout.height, reserved, reserved_for_hud(layout, backpack_open, reserved));
    BarRect bars[HUD_MAX_ELEMENTS];
    int count = 0;
    for (int i = 0; i < listed; i++) {
        if (!hud_box_empty(boxes[i])) bars[count++] = bar_rect(boxes[i], *bar_elements[i]);
    }
    if (count == 0) return;
    build_bar_rectangles(bars, count);
    if (g_hud.bar_buffer == 0) glGenBuffers(1, &g_hud.bar_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, g_hud.bar_buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g_hud.bar_vertices.size() * sizeof(GLfloat)),
                 g_hud.bar_vertices.data(), GL_STREAM_DRAW);
    float matrix[16];
    set_matrix_2d(matrix, layout.width, layout.height);
    glUseProgram(ui.program);
    glUniformMatrix4fv(ui.matrix, 1, GL_FALSE, matrix);
    glEnableVertexAttribArray(static_cast<GLuint>(ui.position));
    glVertexAttribPointer(static_cast<GLuint>(ui.position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    for (const BarRun& run : g_hud.bar_runs) {
        // Opaque fills need no blending, which costs the software renderer a read of every pixel.
        if (run.color[3] < 1.0f) glEnable(GL_BLEND);
        else glDisable(GL_BLEND);
        glUniform4f(ui.aux1, run.color[0], run.color[1], run.color[2], run.color[3]);
        glDrawArrays(GL_TRIANGLES, run.first, run.count);
    }
    glDisableVertexAttribArray(static_cast<GLuint>(ui.position));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Wide enough for any int and its "+".
constexpr int COUNTER_CHARS = 12;

void draw_element_text(const HudLayout& l, const HudElement& e) {
    char text[96];
    if (e.type == HUD_COUNTER) {
        std::snprintf(text, sizeof text, "%s: %s", e.label[0] ? e.label : e.id,
                      count_text(hud_counter_value(e.value), COUNTER_CHARS).c_str());
    } else if (e.type == HUD_TEXT) {
        std::snprintf(text, sizeof text, "%s", e.label);
    } else {
        return;
    }
    const Vector2 at = to_screen(l, l.width * e.x, l.height * e.y);
    const int size = text_size(l, ELEMENT_TEXT);
    draw_shadowed_text(text, static_cast<int>(at.x) - MeasureText(text, size) / 2, static_cast<int>(at.y) - size / 2,
                       size);
}

void draw_slot_frame(const HudLayout& l, const HudRect& cell, bool selected, Color fill = SLOT_FILL) {
    const Rectangle r = to_screen(l, cell);
    const float line = static_cast<float>(std::max(selected ? 2 : 1, units(selected ? 3.0f : 1.0f, l.unit)));
    DrawRectangleRec(r, fill);
    DrawRectangleLinesEx(r, line / static_cast<float>(l.scale), selected ? SELECTED_SLOT_LINE : SLOT_LINE);
}

void draw_panel_part(const HudLayout& l, int x, int y, int width, int height) {
    if (width > 0 && height > 0) DrawRectangleRec(to_screen(l, HudRect{x, y, width, height}), BACKPACK_PANEL);
}

// The panel wherever no slot lies: below, between and above the rows, and
// beside and between the slots of each row (the top row holds the first slots).
void draw_panel_around_slots(const HudLayout& l, const HudRect& panel, const HudRect (&slots)[BACKPACK_SLOTS]) {
    int bottom = panel.y;
    for (int first = BACKPACK_SLOTS - HOTBAR_SIZE; first >= 0; first -= HOTBAR_SIZE) {
        const HudRect* row = slots + first;
        draw_panel_part(l, panel.x, bottom, panel.width, row[0].y - bottom);
        int left = panel.x;
        for (int i = 0; i < HOTBAR_SIZE; i++) {
            draw_panel_part(l, left, row[0].y, row[i].x - left, row[0].height);
            left = row[i].x + row[i].width;
        }
        draw_panel_part(l, left, row[0].y, panel.x + panel.width - left, row[0].height);
        bottom = row[0].y + row[0].height;
    }
    draw_panel_part(l, panel.x, bottom, panel.width, panel.y + panel.height - bottom);
}

// The count in the cell's bottom-right corner, shadow included, abbreviated to
// what the cell holds.
void draw_slot_count(const HudLayout& l, const InventorySlot& slot, const HudRect& cell) {
    if (slot.count <= 0) return;
    const int size = text_size(l, COUNT_TEXT);
    const float inset = COUNT_INSET * l.unit;
    const float to_screen_scale = 1.0f / static_cast<float>(l.scale);
    const int room = static_cast<int>((static_cast<float>(cell.width) - 2.0f * inset) * to_screen_scale);
    const int advance = std::max(1, MeasureText("88", size) - MeasureText("8", size));
    const std::string counted = count_text(slot.count, std::max(1, room / advance));
    const char* text = counted.c_str();
    const Vector2 corner =
        to_screen(l, static_cast<float>(cell.x + cell.width) - inset, static_cast<float>(cell.y) + inset);
    draw_shadowed_text(text, static_cast<int>(corner.x) - MeasureText(text, size) - 1,
                       static_cast<int>(corner.y) - size - 1, size);
}

void draw_hud_texts(const HudLayout& layout, const ViewState& view, const WorldState& world,
                    const HudElement* elements, int n, const FpsCounter& fps) {
    for (int i = 0; i < HOTBAR_SIZE; i++) draw_slot_count(layout, world.inventory[i], layout.hotbar[i]);
    if (view.inventory_open) {
        for (int j = 0; j < BACKPACK_SLOTS; j++) {
            draw_slot_count(layout, world.inventory[HOTBAR_SIZE + j], layout.backpack[j]);
        }
    }
    for (int i = 0; i < n; i++) draw_element_text(layout, elements[i]);
    char status[128];
    hud_status_line(status, sizeof status, world.players[0].state, world.player_count, time_of_day(world),
                    fps.fps);
    const int size = text_size(layout, STATUS_TEXT);
    const int margin = text_size(layout, STATUS_MARGIN);
    const int screen_width = layout.width / layout.scale;
    draw_shadowed_text(status, screen_width - MeasureText(status, size) - margin, margin, size);
}

float box_area(const HudBox& box) {
    return hud_box_empty(box) ? 0.0f : (box.right - box.left) * (box.top - box.bottom);
}

// `box`'s largest part left of, right of, below or above `away`; `box` itself
// when the two do not meet.
HudBox beside(const HudBox& box, const HudRect& away) {
    const HudBox r = {static_cast<float>(away.x), static_cast<float>(away.y), static_cast<float>(away.x + away.width),
                      static_cast<float>(away.y + away.height)};
    if (!(box.left < r.right && r.left < box.right && box.bottom < r.top && r.bottom < box.top)) return box;
    const HudBox parts[] = {{box.left, box.bottom, r.left, box.top},
                            {r.right, box.bottom, box.right, box.top},
                            {box.left, box.bottom, box.right, r.bottom},
                            {box.left, r.top, box.right, box.top}};
    return *std::max_element(std::begin(parts), std::end(parts),
                             [](const HudBox& a, const HudBox& b) { return box_area(a) < box_area(b); });
}

}  // namespace

HudLayout hud_layout(int width, int height, int scale, float gui) {
    const int s = scale > 0 ? scale : 1;
    const float unit = gui > 0.0f ? gui * static_cast<float>(s) : static_cast<float>(height) / REFERENCE_HEIGHT;
    HudLayout layout = {.width = width, .height = height, .scale = s, .unit = unit};
    layout.inset = {width - (INSET_SIZE + INSET_MARGIN) * s, INSET_MARGIN * s, INSET_SIZE * s, INSET_SIZE * s};
    layout.inset_frame = grown(layout.inset, INSET_BORDER * s);

    const Columns columns = hotbar_columns(width, layout.unit, layout.inset_frame.x);
    const int hotbar_bottom = units(HOTBAR_BOTTOM, layout.unit);
    for (int i = 0; i < HOTBAR_SIZE; i++) {
        layout.hotbar[i] = {columns.left + i * columns.step, hotbar_bottom, columns.cell, columns.cell};
    }
    const int backpack_rows = BACKPACK_SLOTS / HOTBAR_SIZE;
    const int backpack_bottom = units(BACKPACK_BOTTOM, layout.unit);
    for (int j = 0; j < BACKPACK_SLOTS; j++) {
        const int row_from_bottom = backpack_rows - 1 - j / HOTBAR_SIZE;
        layout.backpack[j] = {layout.hotbar[j % HOTBAR_SIZE].x, backpack_bottom + row_from_bottom * columns.step,
                              columns.cell, columns.cell};
    }
    const HudRect& top_left = layout.backpack[0];
    const HudRect& bottom_right = layout.backpack[BACKPACK_SLOTS - 1];
    const HudRect cells = {top_left.x, bottom_right.y, bottom_right.x + bottom_right.width - top_left.x,
                           top_left.y + top_left.height - bottom_right.y};
    layout.backpack_panel = grown(cells, std::max(1, columns.cell * PANEL_PADDING / CELL));
    // The log's lines and the typed line below them, each a font and a quarter high.
    const int hotbar_top = hotbar_bottom + columns.cell;
    const float chat_height = CHAT_ABOVE_HOTBAR_UNITS + (CHAT_LINES_SHOWN + 1) * CHAT_FONT_UNITS * 1.25f;
    layout.chat = {0, hotbar_top, width / 2, std::min(units(chat_height, layout.unit), height - hotbar_top)};
    return layout;
}

bool hud_box_empty(const HudBox& box) { return !(box.right > box.left && box.top > box.bottom); }

void hud_fit_bars(HudBox* bars, int count, int width, int height, const HudRect* reserved, int reserved_count) {
    float covered = 0.0f;
    for (int i = 0; i < count; i++) {
        HudBox& b = bars[i];
        b = {std::max(b.left, 0.0f), std::max(b.bottom, 0.0f), std::min(b.right, static_cast<float>(width)),
             std::min(b.top, static_cast<float>(height))};
        for (int k = 0; k < reserved_count && !hud_box_empty(b); k++) b = beside(b, reserved[k]);
        if (hud_box_empty(b)) b = {0.0f, 0.0f, 0.0f, 0.0f};  // NaN too
        covered += box_area(b);
    }
    const float room = HUD_BARS_MAX_SHARE * static_cast<float>(width) * static_cast<float>(height);
    if (covered <= room) return;
    const float shrink = std::sqrt(room / covered);
    for (int i = 0; i < count; i++) {
        HudBox& b = bars[i];
        const float cx = (b.left + b.right) / 2, cy = (b.bottom + b.top) / 2;
        const float half_w = (b.right - b.left) / 2 * shrink, half_h = (b.top - b.bottom) / 2 * shrink;
        b = {cx - half_w, cy - half_h, cx + half_w, cy + half_h};
    }
}

std::string count_text(int value, int max_chars) {
    const std::string beyond = value == INT_MAX ? "+" : "";
    std::string text = std::to_string(value) + beyond;
    constexpr struct {
        int unit;
        char letter;
    } SCALES[] = {{1000, 'k'}, {1000000, 'M'}, {1000000000, 'G'}};
    for (const auto& scale : SCALES) {
        // A scale that leaves nothing of the number ("0M") would misread: a
        // character too many reads better.
        if (static_cast<int>(text.size()) <= max_chars || value / scale.unit == 0) break;
        text = std::to_string(value / scale.unit) + scale.letter + beyond;
    }
    return text;
}

int hud_counter_value(float value) {
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp<double>(value, INT_MIN, INT_MAX));
}

void hud_status_line(char* out, size_t size, const PlayerState& me, int players, float day_phase, unsigned fps) {
    const int hour24 = static_cast<int>(day_phase * 24.0f);
    const int hour = hour24 % 12 == 0 ? 12 : hour24 % 12;
    std::snprintf(out, size, "(%d, %d) (%.2f, %.2f, %.2f) [%d, %d, %d] %d%cm %dfps",
                  static_cast<int>(std::floor(std::round(me.x) / 32.0f)),
                  static_cast<int>(std::floor(std::round(me.z) / 32.0f)), me.x, me.y, me.z, players, 0, 0, hour,
                  hour24 < 12 ? 'a' : 'p', static_cast<int>(fps));
}

void draw_hud(const OverlayResources& r, const FpsCounter& fps, const HudLayout& layout, const ViewState& view,
              const WorldState& world) {
    HudElement elements[HUD_MAX_ELEMENTS];
    const int n = hud_get_elements(elements, HUD_MAX_ELEMENTS);
    const bool backpack_open = view.inventory_open != 0;
    for (int i = 0; i < HOTBAR_SIZE; i++) draw_slot_frame(layout, layout.hotbar[i], i == view.hotbar_slot);
    if (backpack_open) {
        draw_panel_around_slots(layout, layout.backpack_panel, layout.backpack);
        for (const HudRect& cell : layout.backpack) draw_slot_frame(layout, cell, false, SLOT_OVER_PANEL);
    }
    {
        OwnGlPass pass;
        // In front of the world without clearing its depth, which costs the
        // software renderer half a millisecond a frame mid-picture.
        glDepthRange(0.0, HUD_DEPTH_SHARE);
        const float phase = time_of_day(world);
        if (backpack_open) {
            draw_slot_icons(r, phase, layout, world.inventory + HOTBAR_SIZE, layout.backpack, BACKPACK_SLOTS);
        }
        draw_bars(*r.ui, layout, backpack_open, elements, n);
        draw_slot_icons(r, phase, layout, world.inventory, layout.hotbar, HOTBAR_SIZE);
        glDepthRange(0.0, 1.0);
        glDisable(GL_DEPTH_TEST);
    }
    draw_hud_texts(layout, view, world, elements, n, fps);
}

void overlays_release() {
    for (const auto& [item, buffer] : g_hud.icon_buffers) del_buffer(buffer);
    g_hud.icon_buffers.clear();
    if (g_hud.bar_buffer != 0) glDeleteBuffers(1, &g_hud.bar_buffer);
    g_hud.bar_buffer = 0;
}
