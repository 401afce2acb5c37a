/*
 * Checks hud_layout, counter formatting and hud_fit_bars across a set of window sizes and scales.
 * Layout rules: slot cells stay in the window and clear of each other and the inset frame, the
 * inset keeps fixed offsets from the right edge, the hotbar is centred, pushed left of the inset
 * or shrunk, backpack rows stand above the hotbar on its columns, and cells scale with window
 * height. Bar fitting must keep bars in the window, off reserved rects and within
 * HUD_BARS_MAX_SHARE of its area, and cut a lone bar in set ways. y counts up from the bottom, as
 * the inset's bottom-right place at y = 32 × scale shows.
 */
#include "hud.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

struct WindowSize {
    int width, height, scale;
};

// Default, smallest, wide, high-density, tall and narrow, and very wide windows.
constexpr WindowSize SIZES[] = {{1024, 768, 1}, {800, 600, 1},  {1920, 1080, 1}, {1280, 720, 1},
                                {1600, 1200, 2}, {2560, 1440, 2}, {800, 1400, 1},  {3840, 800, 1}};

// Rects are half-open, so two that only share an edge do not overlap.
bool overlap(const HudRect& a, const HudRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const HudRect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height;
}

// Hotbar cells come first, so a printed index below the hotbar size names a hotbar cell.
std::vector<HudRect> slot_cells(const HudLayout& l) {
    std::vector<HudRect> cells(std::begin(l.hotbar), std::end(l.hotbar));
    cells.insert(cells.end(), std::begin(l.backpack), std::end(l.backpack));
    return cells;
}

}  // namespace

// Each pair is checked once, with k > i; the backpack panel is checked against hotbar cells only,
// since backpack cells lie inside it.
TEST(HudLayout, NoSlotCellOverlapsTheInsetOrAnotherCellAtAnyWindowSize) {
    for (const WindowSize& w : SIZES) {
        const HudLayout l = hud_layout(w.width, w.height, w.scale);
        const std::vector<HudRect> cells = slot_cells(l);
        for (size_t i = 0; i < cells.size(); i++) {
            EXPECT_TRUE(inside(cells[i], w.width, w.height)) << w.width << "x" << w.height << " cell " << i;
            EXPECT_GT(cells[i].width, 0) << w.width << "x" << w.height << " cell " << i;
            EXPECT_FALSE(overlap(cells[i], l.inset_frame)) << w.width << "x" << w.height << " cell " << i;
            for (size_t k = i + 1; k < cells.size(); k++) {
                EXPECT_FALSE(overlap(cells[i], cells[k])) << w.width << "x" << w.height << " cells " << i << ", " << k;
            }
        }
        EXPECT_FALSE(overlap(l.backpack_panel, l.inset_frame)) << w.width << "x" << w.height;
        for (const HudRect& cell : l.hotbar) {
            EXPECT_FALSE(overlap(l.backpack_panel, cell)) << w.width << "x" << w.height;
        }
    }
}

// At scale 1 and width 1024 the inset is 256 square at x 736 (32 in from the right edge), y 32,
// and its frame starts 3 pixels further out, at 733, 29.
TEST(HudLayout, TheInsetKeepsItsPlaceInTheBottomRightCorner) {
    for (const WindowSize& w : SIZES) {
        const HudLayout l = hud_layout(w.width, w.height, w.scale);
        const int s = w.scale;
        EXPECT_EQ(l.inset.x, w.width - 288 * s) << w.width;
        EXPECT_EQ(l.inset.y, 32 * s) << w.width;
        EXPECT_EQ(l.inset.width, 256 * s) << w.width;
        EXPECT_EQ(l.inset.height, 256 * s) << w.width;
        EXPECT_EQ(l.inset_frame.x, l.inset.x - 3 * s) << w.width;
        EXPECT_EQ(l.inset_frame.y, l.inset.y - 3 * s) << w.width;
        EXPECT_EQ(l.inset_frame.width, l.inset.width + 6 * s) << w.width;
    }
}

// first.x + right equals the width when the row is centred. Otherwise the row ends 8 × unit before
// the inset frame. It shrinks only when, pushed left, it still would not fit: cells then narrow
// below floor(48 × unit) and its left end sits near the 8 × unit margin.
TEST(HudLayout, TheHotbarIsCentredUntilItWouldReachTheInsetAndShrinksOnlyWhenItCannotMoveFarEnough) {
    enum Placement { CENTRED, BEFORE_INSET, SHRUNK_BEFORE_INSET };
    struct Case {
        WindowSize size;
        Placement placement;
    } cases[] = {
        {{1920, 1080, 1}, CENTRED},
        {{2560, 1440, 2}, CENTRED},
        {{1024, 768, 1}, BEFORE_INSET},
        {{800, 600, 1}, BEFORE_INSET},
        {{1600, 1200, 2}, BEFORE_INSET},
        {{800, 1400, 1}, SHRUNK_BEFORE_INSET},
    };
    for (const Case& c : cases) {
        const WindowSize& w = c.size;
        const HudLayout l = hud_layout(w.width, w.height, w.scale);
        const HudRect& first = l.hotbar[0];
        const HudRect& last = l.hotbar[HOTBAR_SIZE - 1];
        const int right = last.x + last.width;
        const int gap_to_inset = l.inset_frame.x - right;
        const int full_cell = static_cast<int>(std::floor(48 * l.unit));
        if (c.placement == CENTRED) {
            EXPECT_NEAR(first.x + right, w.width, 1) << w.width << "x" << w.height;
        } else {
            EXPECT_LT(first.x + right, w.width) << w.width << "x" << w.height;  // moved left of the centre
            EXPECT_NEAR(gap_to_inset, 8 * l.unit, 1) << w.width << "x" << w.height;
        }
        if (c.placement == SHRUNK_BEFORE_INSET) {
            EXPECT_LT(first.width, full_cell) << w.width << "x" << w.height;
            // It takes the room up to the left margin, less a pixel per cell and gap rounded down.
            EXPECT_GE(first.x, 8 * l.unit - 1) << w.width << "x" << w.height;
            EXPECT_LE(first.x, 8 * l.unit + 2 * HOTBAR_SIZE) << w.width << "x" << w.height;
        } else {
            EXPECT_EQ(first.width, full_cell) << w.width << "x" << w.height;
        }
        // Cells share a row, a width and the step between the first two.
        for (int i = 1; i < HOTBAR_SIZE; i++) {
            EXPECT_EQ(l.hotbar[i].y, first.y);
            EXPECT_EQ(l.hotbar[i].width, first.width);
            EXPECT_EQ(l.hotbar[i].x - l.hotbar[i - 1].x, l.hotbar[1].x - first.x);
        }
    }
}

// Backpack slot j sits in hotbar column j mod HOTBAR_SIZE above the hotbar, and each later row is
// lower than the one before, so the first row is the top one. Every cell lies strictly inside the
// panel.
TEST(HudLayout, TheBackpackStandsOnTheHotbarsColumnsTopRowFirstInsideItsPanel) {
    for (const WindowSize& w : SIZES) {
        const HudLayout l = hud_layout(w.width, w.height, w.scale);
        for (int j = 0; j < BACKPACK_SLOTS; j++) {
            const HudRect& cell = l.backpack[j];
            EXPECT_EQ(cell.x, l.hotbar[j % HOTBAR_SIZE].x) << w.width << " slot " << j;
            EXPECT_EQ(cell.width, l.hotbar[0].width) << w.width << " slot " << j;
            EXPECT_GT(cell.y, l.hotbar[0].y + l.hotbar[0].height) << w.width << " slot " << j;
            if (j >= HOTBAR_SIZE) EXPECT_LT(cell.y, l.backpack[j - HOTBAR_SIZE].y) << w.width << " slot " << j;
            const HudRect& p = l.backpack_panel;
            EXPECT_TRUE(cell.x > p.x && cell.y > p.y && cell.x + cell.width < p.x + p.width &&
                        cell.y + cell.height < p.y + p.height)
                << w.width << " slot " << j;
        }
        EXPECT_TRUE(inside(l.backpack_panel, w.width, w.height)) << w.width << "x" << w.height;
    }
}

TEST(HudLayout, CellsFollowTheWindowHeight) {
    const HudLayout small = hud_layout(800, 600, 1);
    const HudLayout large = hud_layout(1920, 1080, 1);
    const HudLayout dense = hud_layout(1600, 1200, 2);
    // Windows 1080 and 600 high should give cell widths in a ratio of 1.8, within 0.05.
    EXPECT_NEAR(static_cast<float>(large.hotbar[0].width) / small.hotbar[0].width, 1080.0f / 600.0f, 0.05f);
    // Twice the render pixels at the same window size in points: twice the cell.
    EXPECT_NEAR(dense.hotbar[0].width, 2 * small.hotbar[0].width, 1);
}

TEST(HudCounter, ShowsNanAsZeroAndClampsToTheIntRangeBeforeTruncating) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int expected;
    } cases[] = {
        {std::nanf(""), 0},        {1e20f, INT_MAX},        {-1e20f, INT_MIN}, {inf, INT_MAX},
        {-inf, INT_MIN},           {41.9f, 41},             {-3.7f, -3},       {0.0f, 0},
        {2147483648.0f, INT_MAX},  {-2147483648.0f, INT_MIN}, {2147483520.0f, 2147483520},
    };
    for (const Case& c : cases) EXPECT_EQ(hud_counter_value(c.value), c.expected) << c.value;
}

// A value that fits in max_chars is shown whole; otherwise it is cut to k, M or G by truncation,
// so 999999 reads 999k and 12345 reads 12k. INT_MAX carries a trailing + in either form, as in 2G+
// with 3 characters.
TEST(HudCountText, CountsReadAsSentOrAbbreviatedAndHeldValuesCarryAPlus) {
    struct Case {
        int value;
        int max_chars;
        const char* expected;
    } cases[] = {
        {64, 3, "64"},           {999, 3, "999"},        {1000, 3, "1k"},        {12345, 3, "12k"},
        {999999, 3, "999k"},     {3456789, 3, "3M"},     {3456789, 7, "3456789"}, {INT_MAX, 3, "2G+"},
        {INT_MAX, 12, "2147483647+"}, {-42, 12, "-42"},  {123456, 4, "123k"},   {5, 1, "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_text(c.value, c.max_chars), c.expected) << c.value << " in " << c.max_chars;
    }
}

namespace {

// Rounds a box outward to whole pixels: floor for left and bottom, ceil for right and top.
HudRect rect_of(const HudBox& b) {
    return {static_cast<int>(std::floor(b.left)), static_cast<int>(std::floor(b.bottom)),
            static_cast<int>(std::ceil(b.right)) - static_cast<int>(std::floor(b.left)),
            static_cast<int>(std::ceil(b.top)) - static_cast<int>(std::floor(b.bottom))};
}

// Shared edges do not count as touching.
bool touches(const HudBox& b, const HudRect& r) {
    return b.left < r.x + r.width && r.x < b.right && b.bottom < r.y + r.height && r.y < b.top;
}

}  // namespace

// The fitted bars must lie in the window, off the hotbar span and the chat rect, and together
// cover between 0.99 and 1.001 times HUD_BARS_MAX_SHARE of the window's area; emptied bars are
// skipped.
TEST(HudBars, EveryBarStaysInTheWindowClearOfTheHotbarAndTheChatAndTogetherWithinTheirShare) {
    for (const WindowSize& w : SIZES) {
        const HudLayout l = hud_layout(w.width, w.height, w.scale);
        // One rect from the first cell's left to the ninth cell's right covers the whole hotbar
        // row.
        const HudRect hotbar = {l.hotbar[0].x, l.hotbar[0].y, l.hotbar[8].x + l.hotbar[8].width - l.hotbar[0].x,
                                l.hotbar[0].height};
        const HudRect reserved[] = {hotbar, l.chat};
        // Thirty-two bars of 4000 x 4000 pixels at the middle, and one in each corner.
        std::vector<HudBox> bars(32, HudBox{-1500.0f, -1500.0f, 2500.0f, 2500.0f});
        bars[1] = {-4000.0f, -4000.0f, 0.2f * w.width, 0.2f * w.height};
        bars[2] = {0.8f * w.width, 0.8f * w.height, 5000.0f, 5000.0f};
        hud_fit_bars(bars.data(), static_cast<int>(bars.size()), w.width, w.height, reserved, 2);
        float covered = 0.0f;
        for (const HudBox& b : bars) {
            if (hud_box_empty(b)) continue;
            EXPECT_TRUE(inside(rect_of(b), w.width, w.height)) << w.width << "x" << w.height;
            for (const HudRect& r : reserved) EXPECT_FALSE(touches(b, r)) << w.width << "x" << w.height;
            covered += (b.right - b.left) * (b.top - b.bottom);
        }
        EXPECT_LE(covered, HUD_BARS_MAX_SHARE * w.width * w.height * 1.001f) << w.width << "x" << w.height;
        EXPECT_GT(covered, HUD_BARS_MAX_SHARE * w.width * w.height * 0.99f) << w.width << "x" << w.height;
    }
}

// With the hotbar at 300..700 × 20..70 in a 1024 × 768 window, a bar reaching to 350 from the left
// keeps 200..300, a bar with its bottom at 60 is raised to the hotbar's top at 70, one wholly
// inside is emptied to zeros, one past the window is clipped to 0..1024 × 700..768, and NaN
// empties the bar.
TEST(HudBars, ABarIsCutBackToItsLargestPartBesideWhatItReachesOrDropped) {
    const HudRect hotbar = {300, 20, 400, 50};  // 300..700 x 20..70
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        HudBox bar;
        HudBox fitted;
    } cases[] = {
        {"clear of everything", {20, 20, 240, 40}, {20, 20, 240, 40}},
        {"reaches into the hotbar from the left", {200, 30, 350, 50}, {200, 30, 300, 50}},
        {"stands on the hotbar's top edge", {350, 60, 650, 90}, {350, 70, 650, 90}},
        {"wholly within the hotbar", {320, 30, 680, 60}, {0, 0, 0, 0}},
        {"past the window's edges", {-50, 700, 1100, 800}, {0, 700, 1024, 768}},
        {"not a number", {nan, 10, 40, 20}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        HudBox bar = c.bar;
        hud_fit_bars(&bar, 1, 1024, 768, &hotbar, 1);
        EXPECT_FLOAT_EQ(bar.left, c.fitted.left) << c.name;
        EXPECT_FLOAT_EQ(bar.bottom, c.fitted.bottom) << c.name;
        EXPECT_FLOAT_EQ(bar.right, c.fitted.right) << c.name;
        EXPECT_FLOAT_EQ(bar.top, c.fitted.top) << c.name;
    }
}
