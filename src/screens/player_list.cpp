/*
 * Lays out and draws a centred panel of the connected players' names. player_list_layout starts at
 * 18 interface units and shrinks the font one pixel at a time until the measured names fit the
 * window in rows and columns, or the 10-pixel floor is reached, where the rest go onto pages.
 * player_list_draw recomputes that layout every frame with raylib's MeasureText, wraps the
 * requested page, and sizes the panel to the widest of the title, the page line and the columns.
 * It then fills each column from top to bottom.
 */
#include "player_list.h"

#include "base.h"
#include "language.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <raylib.h>

namespace {

constexpr Color PANEL = {16, 18, 26, 215};
constexpr Color TITLE = {245, 245, 245, 255};
constexpr Color NAME = {220, 220, 230, 255};
constexpr Color SELF = {102, 191, 255, 255};
constexpr const char* SELF_MARK = N_(" (tú)");
constexpr const char* PAGE_LINE = N_("Página %d de %d (rueda del ratón)");
constexpr int SMALLEST_SIZE = 10;  // the font's own size: below it letters merge

// Scales interface units to whole pixels, never below the floor: 18 units at gui 0.5 gives 9,
// raised to 10.
int px(float size, float u) { return std::max(SMALLEST_SIZE, static_cast<int>(std::lround(size * u))); }

// The mark is included so the width measured for layout matches the name plus mark that the draw
// puts on screen.
std::string shown_name(const ListedPlayer& p) { return printable_for_screen(p.name) + (p.self ? tr(SELF_MARK) : ""); }

// Rounds up for positive b: 7 names in 3 rows gives (7 + 2) / 3 = 3 columns.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

}  // namespace

PlayerListLayout player_list_layout(const std::vector<ListedPlayer>& listed, int width, int height, float gui,
                                    TextMeasure measure) {
    // An empty list still counts as one name, so the layout has at least one row, column and page,
    // and the page modulo in the draw never divides by zero.
    const int count = std::max(1, static_cast<int>(listed.size()));
    PlayerListLayout l = {};
    l.title_size = px(24, gui);
    l.pad = px(14, gui);
    std::vector<std::string> shown;
    for (const ListedPlayer& p : listed) shown.push_back(shown_name(p));
    // There is no loop test: px keeps size at least 10, so the floor check below always returns by
    // then.
    for (l.size = px(18, gui);; l.size--) {
        // The row is a third taller than the font: size 18 gives a row of 24.
        l.row = l.size + l.size / 3;
        // Most of the window's height, less the title and a line for the page.
        const int names_height = height * 17 / 20 - l.title_size - 4 * l.pad - l.size;
        l.column_width = 0;
        for (const std::string& name : shown) l.column_width = std::max(l.column_width, measure(name.c_str(), l.size));
        l.column_width += 2 * l.pad;
        // Even a very short window gets one row; the pages carry the remaining names.
        const int rows_fit = std::max(1, names_height / l.row);
        const int columns_fit = std::max(1, (width - 2 * l.pad) / l.column_width);
        // For example, 40 names with 20 rows and 1 column fitting do not fit, so the size shrinks;
        // at the floor this gives 20 rows, 1 column and 2 pages.
        if (rows_fit * columns_fit >= count || l.size <= SMALLEST_SIZE) {
            l.rows = std::min(count, rows_fit);
            // Few names do not spread into empty columns: 5 names with 20 rows fitting give 5 rows
            // and 1 column.
            l.columns = std::min(columns_fit, ceil_div(count, l.rows));
            l.pages = ceil_div(count, l.rows * l.columns);
            return l;
        }
    }
}

void player_list_draw(const WorldState& world, float gui, int page) {
    const std::vector<ListedPlayer> listed = player_list_entries(world);
    const int sw = GetScreenWidth(), sh = GetScreenHeight();
    const PlayerListLayout l = player_list_layout(listed, sw, sh, gui, MeasureText);
    char title[64];
    std::snprintf(title, sizeof title, tr("Jugadores conectados (%zu)"), listed.size());
    char page_line[64] = "";
    // Wraps any number, negatives included: -1 with 3 pages gives (-1 % 3 + 3) % 3 = 2.
    page = (page % l.pages + l.pages) % l.pages;
    if (l.pages > 1) std::snprintf(page_line, sizeof page_line, tr(PAGE_LINE), page + 1, l.pages);
    const int width = std::min(sw - 2 * l.pad, std::max({MeasureText(title, l.title_size) + 2 * l.pad,
                                                         MeasureText(page_line, l.size) + 2 * l.pad,
                                                         l.columns * l.column_width}));
    const int names_top = l.title_size + 2 * l.pad + l.pad / 2;
    const int height = names_top + l.rows * l.row + (l.pages > 1 ? l.row + l.pad : 0);
    const int left = (sw - width) / 2, top = (sh - height) / 2;
    DrawRectangle(left, top, width, height, PANEL);
    DrawText(title, left + (width - MeasureText(title, l.title_size)) / 2, top + l.pad, l.title_size, TITLE);
    const int per_page = l.rows * l.columns;
    const int first = page * per_page;
    const int last = std::min(static_cast<int>(listed.size()), first + per_page);
    for (int i = first; i < last; i++) {
        // The index within the page fills each column downward first: with 5 rows, index 7 lands
        // in column 1, row 2.
        const int x = left + (i - first) / l.rows * l.column_width + l.pad;
        const int y = top + names_top + (i - first) % l.rows * l.row;
        const std::string name = printable_for_screen(listed[i].name);
        DrawText(name.c_str(), x, y, l.size, listed[i].self ? SELF : NAME);
        // The mark is drawn separately, at the measured end of the name, because the name alone is
        // what was drawn at x.
        if (listed[i].self) DrawText(tr(SELF_MARK), x + MeasureText(name.c_str(), l.size), y, l.size, SELF);
    }
    if (l.pages > 1) {
        DrawText(page_line, left + (width - MeasureText(page_line, l.size)) / 2, top + height - l.pad - l.size, l.size,
                 TITLE);
    }
}
