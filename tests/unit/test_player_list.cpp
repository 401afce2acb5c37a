/*
 * Tests the player list. player_list_entries turns a WorldState into entries sorted without regard
 * to case and marks the local slot as self. player_list_layout splits entries into pages, rows and
 * columns that fit the window, measuring text with a width callback that the caller supplies
 * (font_like here). The checks bound the layout's pages, widths and heights rather than fixing
 * exact numbers, except where a page count is given.
 */
#include "base.h"
#include "player_list.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// About as wide as the interface font: six tenths of the size a byte.
int font_like(const char* text, int size) { return static_cast<int>(std::string(text).size()) * size * 6 / 10; }

// Builds count entries whose names are the index padded with 'w' to name_length bytes, so every
// name has the same measured width; entry 0 is the local player.
std::vector<ListedPlayer> players(int count, int name_length) {
    std::vector<ListedPlayer> listed;
    for (int i = 0; i < count; i++) {
        std::string name = std::to_string(i);
        listed.push_back({name + std::string(name_length - name.size(), 'w'), i == 0});
    }
    return listed;
}

}  // namespace

TEST(PlayerList, ListsTheNamesAsSentSortedWithoutRegardToCase) {
    WorldState world = {};
    world.player_count = 4;
    copy_text(world.players[0].name, "yo");
    // Slot 1 has an empty name and is left out of the list, and the name with non-ASCII bytes
    // comes after every ASCII name.
    const char* names[] = {"", "\xc3\x91o\xc3\xb1o", "ana", "Zoe"};
    for (int i = 1; i < 4; i++) {
        copy_text(world.players[i].name, names[i]);
        world.players[i].named = true;
    }
    std::vector<std::string> listed;
    for (const ListedPlayer& p : player_list_entries(world)) listed.push_back(p.name + (p.self ? "*" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"ana", "yo*", "Zoe", "\xc3\x91o\xc3\xb1o"}));
}

TEST(PlayerList, EveryNameHasAPlaceThatFitsTheWindow) {
    struct Case {
        int count, name_length, width, height;
        float gui;
        int pages;  // 0: any
    } cases[] = {
        {3, 8, 1024, 768, 1.0f, 1},
        {128, 31, 800, 600, 1.0f, 0},
        {128, 31, 800, 600, 2.0f, 0},
        {128, 4, 800, 600, 1.0f, 1},  // short names: smaller, on one page
        {40, 31, 1920, 1080, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " names of " << c.name_length << " at " << c.width << "x"
                                        << c.height << " gui " << c.gui);
        const PlayerListLayout l = player_list_layout(players(c.count, c.name_length), c.width, c.height, c.gui, font_like);
        // Together with the next check this pins the page count: for example 128 names in 40
        // places a page need exactly 4 pages, since 4 * 40 = 160 covers them and 3 * 40 = 120 does
        // not.
        EXPECT_GE(l.pages * l.rows * l.columns, c.count);
        EXPECT_LT((l.pages - 1) * l.rows * l.columns, c.count);  // no empty page
        EXPECT_LE(l.columns * l.column_width, c.width - 2 * l.pad);
        // The title, three pads and one row more than the rows shown must all fit within the
        // window height.
        EXPECT_LE(l.title_size + 3 * l.pad + (l.rows + 1) * l.row, c.height);
        EXPECT_GE(l.size, 10);
        if (c.pages) EXPECT_EQ(l.pages, c.pages);
    }
}
