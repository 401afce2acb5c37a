#include "overlays.h"
#include "hud_config.h"
#include "shaders.h"

#include <gtest/gtest.h>
#include <raylib.h>
#include <rlgl.h>
#include <string>
#include <vector>

namespace {

// Draws one frame's HUD into the hidden 1024 x 768 window and reads it back.
class Hud : public testing::Test {
protected:
    void SetUp() override {
        shaders_load_all(programs_);
        model = GameModel{};
        g->width = W;
        g->height = H;
        g->scale_factor = 1;
        g->player_count = 1;
        hud_config_reset();
    }
    void TearDown() override {
        hud_config_reset();
        for (ShaderAttribs& p : programs_) glDeleteProgram(p.program);
        model = GameModel{};
    }
    void draw() {
        BeginDrawing();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const OverlayResources r = {&programs_[SHADER_BLOCK], &programs_[SHADER_UI], &atlas_};
        draw_hud(r, FpsCounter{});
        rlDrawRenderBatchActive();
        pixels_.assign(W * H * 4, 0);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        EndDrawing();
    }
    // Pixel with y counted from the bottom, as GL reads.
    const unsigned char* at(int x, int y) const { return &pixels_[(y * W + x) * 4]; }
    bool red(int x, int y) const { return at(x, y)[0] > 200 && at(x, y)[1] < 40; }
    bool background(int x, int y) const {
        const unsigned char* p = at(x, y);
        return p[0] > 15 && p[0] < 35 && p[1] > 15 && p[1] < 35 && p[2] < 35;  // 0.1 grey at 0.85 over black
    }
    bool black(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2] < 10; }

    static constexpr int W = 1024, H = 768;
    ShaderAttribs programs_[SHADER_PROGRAM_COUNT];
    GLuint atlas_ = 0;
    std::vector<unsigned char> pixels_;
};

}  // namespace

TEST_F(Hud, ABarCoversItsRectangleWithBackgroundAndFill) {
    parse_hud_manifest(R"({"elements":[{"id":"hp","x":0.5,"y":0.1,"width":200,"height":20,"color":[1,0,0]}]})");
    hud_set_value("hp", 0.5f);
    draw();
    // x 412..612, y 66.8..86.8 from the bottom; the fill reaches x 512.
    EXPECT_TRUE(red(413, 70));
    EXPECT_TRUE(red(510, 85));
    EXPECT_TRUE(background(514, 70));
    EXPECT_TRUE(background(610, 85));
    EXPECT_TRUE(black(410, 76));
    EXPECT_TRUE(black(614, 76));
    EXPECT_TRUE(black(500, 65));
    EXPECT_TRUE(black(500, 88));
}

TEST_F(Hud, BarValuesAreClampedWhenDrawn) {
    struct Case {
        float value;
        bool filled_left, filled_right;
    } cases[] = {{-0.5f, false, false}, {1.7f, true, true}, {0.0f, false, false}};
    for (const Case& c : cases) {
        parse_hud_manifest(R"({"elements":[{"id":"hp","x":0.5,"y":0.1,"width":200,"height":20,"color":[1,0,0]}]})");
        hud_set_value("hp", c.value);
        draw();
        EXPECT_EQ(red(414, 76), c.filled_left) << c.value;
        EXPECT_EQ(red(610, 76), c.filled_right) << c.value;
        EXPECT_TRUE(c.filled_right || background(610, 76)) << c.value;
    }
}

TEST_F(Hud, TheStatusLineNamesChunkPositionPlayersHourAndFps) {
    char line[128];
    hud_status_line(line, sizeof line, PlayerState{40.4f, 50, -1.6f, 0, 0, 0}, 3, 0.55f, 59);
    EXPECT_STREQ(line, "(1, -1) (40.40, 50.00, -1.60) [3, 0, 0] 1pm 59fps");
    hud_status_line(line, sizeof line, PlayerState{}, 1, 0.0f, 0);
    EXPECT_STREQ(line, "(0, 0) (0.00, 0.00, 0.00) [1, 0, 0] 12am 0fps");
}
