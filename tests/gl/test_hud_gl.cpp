/*
 * Draws the HUD into an off-screen render target at chosen window sizes, reads every pixel back
 * and classifies the pixels by colour. This checks bars from a JSON manifest, hotbar and backpack
 * cells from hud_layout, and text size. The fixture loads every shader program and a one-texel
 * atlas for each test, and resets the shared model and HUD config around it, so each test sets
 * only the inventory, view flags and bar values it needs. The last test checks the status line's
 * text without drawing.
 */
#include "hud_config.h"
#include "hud.h"
#include "shaders.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <raylib.h>
#include <rlgl.h>
#include <string>
#include <vector>

namespace {

struct Size {
    int width, height;
};

// The window sizes the HUD is checked at: the smallest the client allows, its
// default and a large one.
constexpr Size SIZES[] = {{800, 600}, {1024, 768}, {1920, 1080}};

// Item ids placed into inventory slots: even slots get STONE and odd ones FLOWER, so cube and
// plant icons alternate.
constexpr int STONE = 3, FLOWER = 18;

// Draws one frame's HUD into a render target of the wanted size and reads it
// back. Icons sample a one-texel atlas of pure blue, so that an icon's pixels
// (blue, shaded) are told apart from frames (grey), texts (white, black) and
// bars.
class Hud : public testing::Test {
protected:
    void SetUp() override {
        shaders_load_all(programs_);
        const unsigned char blue[4] = {0, 0, 255, 255};
        glGenTextures(1, &atlas_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The shared model starts fresh for each test; a scale factor of 1 and one player are set
        // after the reset.
        model = GameModel{};
        g->view.scale_factor = 1;
        g->world.player_count = 1;
        hud_config_reset();
    }
    void TearDown() override {
        hud_config_reset();
        glDeleteTextures(1, &atlas_);
        for (ShaderAttribs& p : programs_) glDeleteProgram(p.program);
        model = GameModel{};
    }
    // `world_depth`: what the world left in the depth buffer under the HUD.
    void draw(Size size = {1024, 768}, float grey = 0.0f, float world_depth = 1.0f) {
        width_ = size.width;
        height_ = size.height;
        g->view.width = width_;
        g->view.height = height_;
        // A new target per call, sized to the window, so each size reads back exactly width ×
        // height pixels.
        RenderTexture2D target = LoadRenderTexture(width_, height_);
        BeginTextureMode(target);
        glClearColor(grey, grey, grey, 1);
        // The world's depth is simulated by clearing to world_depth; the clear depth then goes
        // back to 1 so later clears are unaffected.
        glClearDepth(world_depth);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        const OverlayResources r = {&programs_[SHADER_BLOCK], &programs_[SHADER_UI], &atlas_};
        // A fresh FpsCounter and a layout computed for this size at scale 1.
        draw_hud(r, FpsCounter{}, hud_layout(width_, height_, 1), g->view, g->world);
        // Flushes raylib's batched draws into the target before the read; without this, queued
        // quads would be missing from the pixels.
        rlDrawRenderBatchActive();
        pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
        // Rows come back bottom first, which is why at() counts y from the bottom.
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        EndTextureMode();
        UnloadRenderTexture(target);
        // Restores the clear colour that the grey case changed.
        glClearColor(0, 0, 0, 1);
    }
    void fill_hotbar() {
        for (int i = 0; i < HOTBAR_SIZE; i++) g->world.inventory[i] = {i % 2 ? FLOWER : STONE, 64};
    }
    // Pixel with y counted from the bottom, as GL reads.
    const unsigned char* at(int x, int y) const { return &pixels_[(static_cast<size_t>(y) * width_ + x) * 4]; }
    // Bar red is strong red with little green; the blue channel is not checked.
    bool red(int x, int y) const { return at(x, y)[0] > 200 && at(x, y)[1] < 40; }
    bool background(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] > 15 && p[0] < 35 && p[1] > 15 && p[1] < 35 && p[2] < 35;  // 0.1 grey at 0.85 over black
    }
    // Near black, as the default clear leaves a pixel with nothing drawn over it.
    bool black(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] < 10; }
    // Icon blue from the atlas, possibly shaded, with red and green low.
    bool icon(int x, int y) const { return at(x, y)[2] > 100 && at(x, y)[0] < 40 && at(x, y)[1] < 40; }
    // On a grey clear and grey panels, the green channel stands for the grey level.
    int grey_level(int x, int y) const { return at(x, y)[1]; }

    ShaderAttribs programs_[SHADER_PROGRAM_COUNT];
    GLuint atlas_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<unsigned char> pixels_;
};

bool contains(const HudRect& r, int x, int y) {
    // Half-open on both axes: the right and top edges lie outside.
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool overlap(const HudRect& a, const HudRect& b) {
    // The comparisons are strict, so rectangles that only share an edge do not overlap.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct Box {
    // Starts inverted so that the first added pixel sets all four bounds.
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1, pixels = 0;
    void add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
        pixels++;
    }
};

std::string name(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

}  // namespace

TEST_F(Hud, ABarCoversItsRectangleWithBackgroundAndFill) {
    parse_hud_manifest(R"({"elements":[{"id":"hp","x":0.5,"y":0.5,"width":200,"height":20,"color":[1,0,0]}]})");
    // Half of a 200-pixel bar is filled: from its left edge at 412 to 512.
    hud_set_value("hp", 0.5f);
    draw();
    // x 412..612, y 374..394 from the bottom; the fill reaches x 512.
    EXPECT_TRUE(red(413, 378));
    EXPECT_TRUE(red(510, 392));
    EXPECT_TRUE(background(514, 378));
    EXPECT_TRUE(background(610, 392));
    // Pixels just outside each edge stay black, so the bar neither spills over nor falls short.
    EXPECT_TRUE(black(410, 384));
    EXPECT_TRUE(black(614, 384));
    EXPECT_TRUE(black(500, 372));
    EXPECT_TRUE(black(500, 396));
}

// Bars apart from each other may be drawn in any order, bars that overlap
// only in theirs: the later one shows where they meet.
TEST_F(Hud, EachBarShowsItsOwnColourAndOverlappingBarsKeepTheirOrder) {
    parse_hud_manifest(R"({"elements":[
        {"id":"a","x":0.2,"y":0.5,"width":100,"height":20,"color":[1,0,0]},
        {"id":"b","x":0.5,"y":0.5,"width":100,"height":20,"color":[0,1,0]},
        {"id":"c","x":0.8,"y":0.5,"width":100,"height":20,"color":[1,0,0]}]})");
    for (const char* id : {"a", "b", "c"}) hud_set_value(id, 0.5f);
    draw();
    // Fills reach the centres (x 204.8, 512, 819.2); y 374..394 from the bottom.
    for (int centre : {205, 512, 819}) {
        // Right of each centre is the unfilled background and left of it the fill: red for a and
        // c, green for b.
        EXPECT_TRUE(background(centre + 10, 384)) << centre;
        EXPECT_EQ(red(centre - 10, 384), centre != 512) << centre;
        EXPECT_EQ(at(centre - 10, 384)[1] > 200, centre == 512) << centre;
    }

    // "back" lies over "front"'s right half: its background, listed later, hides that fill.
    parse_hud_manifest(R"({"elements":[
        {"id":"front","x":0.5,"y":0.5,"width":200,"height":20,"color":[1,0,0]},
        {"id":"back","x":0.6,"y":0.5,"width":200,"height":20,"color":[0,1,0]}]})");
    hud_set_value("front", 1.0f);
    hud_set_value("back", 0.0f);
    draw();
    EXPECT_TRUE(red(450, 384));
    EXPECT_LT(at(560, 384)[0], 80) << "the later background darkens the fill under it";
    EXPECT_LT(at(560, 384)[1], 40);
}

TEST_F(Hud, BarValuesAreClampedWhenDrawn) {
    struct Case {
        float value;
        bool filled_left, filled_right;
    } cases[] = {{-0.5f, false, false}, {1.7f, true, true}, {0.0f, false, false}};
    for (const Case& c : cases) {
        parse_hud_manifest(R"({"elements":[{"id":"hp","x":0.5,"y":0.5,"width":200,"height":20,"color":[1,0,0]}]})");
        hud_set_value("hp", c.value);
        draw();
        EXPECT_EQ(red(414, 384), c.filled_left) << c.value;
        EXPECT_EQ(red(610, 384), c.filled_right) << c.value;
        // Where the bar is not filled, its right end shows the bar's background.
        EXPECT_TRUE(c.filled_right || background(610, 384)) << c.value;
    }
}

TEST_F(Hud, TheHotbarStaysInItsCellsAndClearOfTheInsetAtEveryWindowSize) {
    fill_hotbar();
    g->view.hotbar_slot = HOTBAR_SIZE - 1;  // the thick frame on the cell nearest the inset
    for (Size size : SIZES) {
        const HudLayout layout = hud_layout(size.width, size.height, 1);
        // The layout itself keeps every hotbar cell off the inset frame before any pixel is
        // checked.
        for (const HudRect& cell : layout.hotbar) EXPECT_FALSE(overlap(cell, layout.inset_frame)) << name(size);
        draw(size);
        const HudRect& inset = layout.inset_frame;
        int in_inset = 0, outside_cells = 0;
        // In the bottom half of the window, counted from the bottom, no drawn pixel may lie in the
        // inset or outside the hotbar cells.
        for (int y = 0; y < height_ / 2; y++) {
            for (int x = 0; x < width_; x++) {
                if (black(x, y)) continue;
                in_inset += contains(inset, x, y);
                outside_cells += std::none_of(std::begin(layout.hotbar), std::end(layout.hotbar),
                                              [&](const HudRect& c) { return contains(c, x, y); });
            }
        }
        EXPECT_EQ(in_inset, 0) << name(size);
        EXPECT_EQ(outside_cells, 0) << name(size);
        // The last cell is drawn, right up to its edge next to the inset.
        const HudRect& last = layout.hotbar[HOTBAR_SIZE - 1];
        EXPECT_FALSE(black(last.x + last.width - 1, last.y + last.height / 2)) << name(size);
    }
}

TEST_F(Hud, HotbarIconsAreSizedToTheirCellsAtEveryWindowSize) {
    fill_hotbar();
    for (Size size : SIZES) {
        const HudLayout layout = hud_layout(size.width, size.height, 1);
        draw(size);
        for (int i = 0; i < HOTBAR_SIZE; i++) {
            const HudRect& cell = layout.hotbar[i];
            Box box;
            for (int y = cell.y; y < cell.y + cell.height; y++) {
                for (int x = cell.x; x < cell.x + cell.width; x++) {
                    if (icon(x, y)) box.add(x, y);
                }
            }
            ASSERT_GT(box.pixels, 0) << name(size) << " slot " << i;
            // Clear of the frame on every side.
            EXPECT_GT(box.left, cell.x) << name(size) << " slot " << i;
            EXPECT_LT(box.right, cell.x + cell.width - 1) << name(size) << " slot " << i;
            EXPECT_GT(box.bottom, cell.y) << name(size) << " slot " << i;
            EXPECT_LT(box.top, cell.y + cell.height - 1) << name(size) << " slot " << i;
            // The turned cube covers about 0.81 of its cell's width, the crossed plant about 0.57.
            const float share = static_cast<float>(box.right - box.left + 1) / cell.width;
            EXPECT_NEAR(share, g->world.inventory[i].item == STONE ? 0.81f : 0.57f, 0.06f)
                << name(size) << " slot " << i;
        }
    }
}

// The HUD does not clear the world's depth: its icons and bars must show in
// full however near the world came (depth 0.02 is 0.051 from the camera).
TEST_F(Hud, IconsAndBarsShowOverTheNearestWorld) {
    fill_hotbar();
    g->view.inventory_open = 1;
    for (int j = 0; j < BACKPACK_SLOTS; j++) g->world.inventory[HOTBAR_SIZE + j] = {j % 2 ? FLOWER : STONE, 1};
    parse_hud_manifest(R"({"elements":[{"id":"hp","x":0.5,"y":0.45,"width":600,"height":60,"color":[1,0,0]}]})");
    hud_set_value("hp", 0.5f);
    int icons[2] = {}, reds[2] = {};
    // Depth 1 is the farthest clear, and 0.02 puts the world as near as it gets; the icon and red
    // counts must match between the two.
    const float depths[2] = {1.0f, 0.02f};
    for (int d = 0; d < 2; d++) {
        draw({1024, 768}, 0.0f, depths[d]);
        for (int y = 0; y < height_; y++) {
            for (int x = 0; x < width_; x++) {
                icons[d] += icon(x, y);
                reds[d] += red(x, y);
            }
        }
    }
    EXPECT_GT(icons[0], 0);
    EXPECT_GT(reds[0], 0);
    EXPECT_EQ(icons[1], icons[0]);
    EXPECT_EQ(reds[1], reds[0]);
}

TEST_F(Hud, EachBackpackIconAndCountStaysInItsOwnCellAtTheSmallestWindow) {
    const Size smallest = SIZES[0];
    const HudLayout layout = hud_layout(smallest.width, smallest.height, 1);
    g->view.inventory_open = 1;
    draw(smallest);
    // The frame with the backpack open and empty, to which each slot's frame is compared.
    const std::vector<unsigned char> empty = pixels_;
    for (int j = 0; j < BACKPACK_SLOTS; j++) {
        g->world.inventory[HOTBAR_SIZE + j] = {j % 2 ? FLOWER : STONE, 64};
        draw(smallest);
        // Emptied again right away, so the next draw shows only the next slot.
        g->world.inventory[HOTBAR_SIZE + j] = {};
        const HudRect& cell = layout.backpack[j];
        int icon_pixels = 0, changed_outside = 0;
        for (int y = 0; y < height_; y++) {
            for (int x = 0; x < width_; x++) {
                const size_t i = (static_cast<size_t>(y) * width_ + x) * 4;
                // Only red, green and blue are compared; alpha is ignored.
                const bool changed = !std::equal(&pixels_[i], &pixels_[i + 3], &empty[i]);
                if (!changed) continue;
                changed_outside += !contains(cell, x, y);
                icon_pixels += icon(x, y);
            }
        }
        EXPECT_EQ(changed_outside, 0) << "slot " << HOTBAR_SIZE + j;
        // The icon must cover more than a fifth of its cell.
        EXPECT_GT(icon_pixels, cell.width * cell.height / 5) << "slot " << HOTBAR_SIZE + j;
    }
}

TEST_F(Hud, TheOpenBackpackShowsAPanelWithAFrameForEverySlot) {
    const float grey = 0.5f;
    // A 0.5 grey clear reads back as 128.
    const int clear = 128;
    const HudLayout layout = hud_layout(1024, 768, 1);
    const HudRect& panel = layout.backpack_panel;
    draw({1024, 768}, grey);
    for (const HudRect& cell : layout.backpack) {
        // With the backpack closed, the cells show only the clear grey.
        EXPECT_NEAR(grey_level(cell.x, cell.y + cell.height / 2), clear, 2) << "closed backpack drawn";
    }
    g->view.inventory_open = 1;
    draw({1024, 768}, grey);
    // Just outside the panel, on both sides, the grey is untouched.
    EXPECT_NEAR(grey_level(panel.x - 2, panel.y + panel.height / 2), clear, 2);
    EXPECT_NEAR(grey_level(panel.x + panel.width + 1, panel.y + panel.height / 2), clear, 2);
    for (int j = 0; j < BACKPACK_SLOTS; j++) {
        const HudRect& cell = layout.backpack[j];
        const int middle = cell.y + cell.height / 2;
        const int inside = grey_level(cell.x + cell.width / 2, middle);
        const int between = grey_level(cell.x - 1, middle);  // the panel left of the cell, or its margin
        const int frame = grey_level(cell.x, middle);
        EXPECT_LT(between, clear - 30) << "no panel at slot " << HOTBAR_SIZE + j;
        EXPECT_LT(inside, between - 10) << "no slot fill at slot " << HOTBAR_SIZE + j;
        EXPECT_GT(frame, inside + 60) << "no frame at slot " << HOTBAR_SIZE + j;
        // As the panel (20, 20, 28, 150) over grey and the slot fill (0, 0, 0, 90) over that.
        EXPECT_NEAR(between, 64, 2) << HOTBAR_SIZE + j;
        EXPECT_NEAR(grey_level(cell.x + 2, cell.y - 2), 64, 2) << "the panel below slot " << HOTBAR_SIZE + j;
        // Panel alpha 150/255 ≈ 0.59 gives 128 × 0.41 + 20 × 0.59 ≈ 64; the slot fill, with alpha
        // 90/255 ≈ 0.35, takes that to 64 × 0.65 ≈ 42.
        EXPECT_NEAR(inside, 42, 2) << HOTBAR_SIZE + j;
    }
}

TEST_F(Hud, TextsGrowWithTheWindowHeight) {
    // The status line in the top-right corner: its height in rows of light pixels.
    auto status_line_rows = [this]() {
        int rows = 0;
        for (int y = height_ - 60; y < height_; y++) {
            bool light = false;
            // White text: red and blue are both above 200 somewhere on the right half of the row.
            for (int x = width_ / 2; x < width_ && !light; x++) light = at(x, y)[0] > 200 && at(x, y)[2] > 200;
            rows += light;
        }
        return rows;
    };
    draw(SIZES[0]);
    const int small = status_line_rows();
    draw(SIZES[2]);
    const int large = status_line_rows();
    ASSERT_GT(small, 5);
    // Text height should scale with window height: 1080 / 600 = 1.8, within 0.35.
    EXPECT_NEAR(static_cast<float>(large) / small, 1080.0f / 600.0f, 0.35f);
}

TEST_F(Hud, TheStatusLineNamesChunkPositionPlayersHourAndFps) {
    char line[128];
    hud_status_line(line, sizeof line, PlayerState{40.4f, 50, -1.6f, 0, 0, 0}, 3, 0.55f, 59);
    // A z of -1.6 gives chunk -1, not 0, so positions are floored rather than truncated; positions
    // print with two decimals.
    EXPECT_STREQ(line, "(1, -1) (40.40, 50.00, -1.60) [3, 0, 0] 1pm 59fps");
    hud_status_line(line, sizeof line, PlayerState{}, 1, 0.0f, 0);
    // An all-default player prints zeros, with one player and an hour of 0.0 shown as 12am.
    EXPECT_STREQ(line, "(0, 0) (0.00, 0.00, 0.00) [1, 0, 0] 12am 0fps");
}
