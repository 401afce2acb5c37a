#include "player_list.h"

#include "chat_log.h"
#include "language.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <raylib.h>

namespace {

constexpr Color PANEL = {16, 18, 26, 215};
constexpr Color TITLE = {245, 245, 245, 255};
constexpr Color NAME = {220, 220, 230, 255};
constexpr Color SELF = {102, 191, 255, 255};
constexpr const char* SELF_MARK = N_(" (tú)");

bool before(const ListedPlayer& a, const ListedPlayer& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

int px(float size, float u) { return std::max(10, static_cast<int>(std::lround(size * u))); }

}  // namespace

std::vector<ListedPlayer> player_list_entries(const WorldState& world) {
    std::vector<ListedPlayer> listed;
    for (int i = 0; i < world.player_count; i++) {
        if (i > 0 && !world.players[i].named) continue;  // no name from the server yet
        std::string name = chat_log_printable(world.players[i].name);
        if (!name.empty()) listed.push_back({std::move(name), i == 0});
    }
    std::stable_sort(listed.begin(), listed.end(), before);
    return listed;
}

void player_list_draw(const WorldState& world, float gui) {
    const std::vector<ListedPlayer> listed = player_list_entries(world);
    const int sw = GetScreenWidth(), sh = GetScreenHeight();
    const int title_size = px(24, gui), size = px(18, gui), row = size + size / 3, pad = px(14, gui);
    char title[64];
    std::snprintf(title, sizeof title, tr("Jugadores conectados (%zu)"), listed.size());
    // As many rows as fit in most of the window's height, then more columns.
    const int rows = std::max(1, std::min(static_cast<int>(listed.size()), (sh * 7 / 10 - title_size - 3 * pad) / row));
    const int columns = std::max(1, (static_cast<int>(listed.size()) + rows - 1) / rows);
    int column_width = 0;
    for (const ListedPlayer& p : listed) {
        column_width = std::max(column_width, MeasureText((p.name + (p.self ? tr(SELF_MARK) : "")).c_str(), size));
    }
    column_width += 2 * pad;
    const int width = std::min(sw - 2 * pad, std::max(MeasureText(title, title_size) + 2 * pad, columns * column_width));
    const int height = title_size + 2 * pad + pad / 2 + rows * row;
    const int left = (sw - width) / 2, top = (sh - height) / 2;
    DrawRectangle(left, top, width, height, PANEL);
    DrawText(title, left + (width - MeasureText(title, title_size)) / 2, top + pad, title_size, TITLE);
    for (size_t i = 0; i < listed.size(); i++) {
        const int x = left + static_cast<int>(i) / rows * column_width + pad;
        const int y = top + title_size + 2 * pad + static_cast<int>(i) % rows * row;
        if (x + column_width - pad > left + width) break;  // past the window's width
        DrawText(listed[i].name.c_str(), x, y, size, listed[i].self ? SELF : NAME);
        if (listed[i].self) {
            DrawText(tr(SELF_MARK), x + MeasureText(listed[i].name.c_str(), size), y, size, SELF);
        }
    }
}
