// The sky drawn into the hidden 1024 x 768 window and read back.
#include "../unit/test_files.h"
#include "camera.h"
#include "png_images.h"
#include "shaders.h"
#include "sky.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <raylib.h>
#include <raymath.h>
#include <rlgl.h>
#include <vector>

namespace {

constexpr int W = 1024, H = 768;
constexpr float NOON = 0.5f, MIDNIGHT = 0.0f;
constexpr unsigned char CLEAR[3] = {255, 0, 255};  // never a sky colour

Camera3D looking(Vector3 from, Vector3 direction) {
    Camera3D camera =
        perspective_camera(from, Vector3{from.x + direction.x, from.y + direction.y, from.z + direction.z}, 60.0f);
    return camera;
}

const Camera3D LEVEL = looking({0, 50, 0}, {0, 0, 1});

// Texture with `width` x `height` RGBA pixels, bottom row first, filtered and
// wrapped as start-up sets up the sky texture.
GLuint make_texture(int width, int height, const std::vector<unsigned char>& rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<unsigned char> solid(int pixels, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> rgba;
    for (int i = 0; i < pixels; i++) rgba.insert(rgba.end(), {r, g, b, 255});
    return rgba;
}

// The sky program from the local sources and the checked-in sky texture.
class Sky : public testing::Test {
protected:
    void SetUp() override {
        const std::string vertex = read_file("shaders/sky_vertex.glsl");
        const std::string fragment = read_file("shaders/sky_fragment.glsl");
        refresh_sky_attrib(make_program(make_shader(GL_VERTEX_SHADER, vertex.c_str()),
                                        make_shader(GL_FRAGMENT_SHADER, fragment.c_str())),
                           &sky_);
        glGenTextures(1, &sky_png_);
        glBindTexture(GL_TEXTURE_2D, sky_png_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        load_png_texture("textures/sky.png");
        glBindTexture(GL_TEXTURE_2D, 0);
        sky_init();
    }
    void TearDown() override {
        sky_release();
        glDeleteTextures(1, &sky_png_);
        glDeleteProgram(sky_.program);
    }
    // One frame of the sky alone over the clear colour.
    void draw(const Camera3D& camera, float phase, GLuint texture) {
        BeginDrawing();
        glClearColor(CLEAR[0] / 255.0f, CLEAR[1] / 255.0f, CLEAR[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sky_draw(sky_, texture, camera, static_cast<float>(W) / H, phase);
        read_back();
        EndDrawing();
    }
    void read_back() {
        rlDrawRenderBatchActive();
        pixels_.assign(W * H * 4, 0);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    }
    // Pixel with y counted from the bottom, as GL reads.
    const unsigned char* at(int x, int y) const { return &pixels_[(y * W + x) * 4]; }
    int sum(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2]; }
    // Equal but for the rounding of a colour that falls half-way between two levels.
    bool alike(int x0, int y0, int x1, int y1) const {
        for (int i = 0; i < 3; i++) {
            if (std::abs(at(x0, y0)[i] - at(x1, y1)[i]) > 1) return false;
        }
        return true;
    }
    bool cleared(int x, int y) const { return std::equal(CLEAR, CLEAR + 3, at(x, y)); }
    // Of every third row and column: pixels whose view points higher than
    // `covered_above` degrees still in the clear colour, and pixels whose
    // view points lower than `bare_below` degrees not in it.
    struct Coverage {
        int uncovered, covered;
    };
    Coverage coverage(const Camera3D& camera, float covered_above, float bare_below) const {
        const Vector3 forward = Vector3Normalize(Vector3Subtract(camera.target, camera.position));
        const Vector3 right = Vector3Normalize(Vector3CrossProduct(forward, camera.up));
        const Vector3 up = Vector3CrossProduct(right, forward);
        const float half = std::tan(camera.fovy * DEG2RAD / 2);
        Coverage c = {0, 0};
        for (int y = 0; y < H; y += 3) {
            for (int x = 0; x < W; x += 3) {
                const float sx = ((x + 0.5f) / W * 2 - 1) * half * W / H, sy = ((y + 0.5f) / H * 2 - 1) * half;
                const Vector3 ray = Vector3Normalize(
                    Vector3Add(forward, Vector3Add(Vector3Scale(right, sx), Vector3Scale(up, sy))));
                const float elevation = std::asin(ray.y) * RAD2DEG;
                if (elevation > covered_above) c.uncovered += cleared(x, y);
                if (elevation < bare_below) c.covered += !cleared(x, y);
            }
        }
        return c;
    }
    // The dome reaches down to the horizon; below it the ground hides the
    // sky, and only the clear colour is left where none is.
    void expect_sky_down_to_the_horizon(const Camera3D& camera) const {
        const Coverage c = coverage(camera, 0.5f, -0.5f);
        EXPECT_EQ(c.uncovered, 0);
        EXPECT_EQ(c.covered, 0);
    }

    ShaderAttribs sky_ = {};
    GLuint sky_png_ = 0;
    std::vector<unsigned char> pixels_;
};

}  // namespace

TEST_F(Sky, NoonIsABrightBlueSkyAndMidnightADarkOne) {
    draw(LEVEL, NOON, sky_png_);
    const unsigned char* high = at(W / 2, H - 10);
    EXPECT_GT(high[2], 180);
    EXPECT_GT(high[2], high[0] + 60);
    // Paler towards the horizon, which lies on the middle row when looking level.
    EXPECT_GT(sum(W / 2, H / 2 + 4), sum(W / 2, H - 10));
    expect_sky_down_to_the_horizon(LEVEL);

    draw(LEVEL, MIDNIGHT, sky_png_);
    high = at(W / 2, H - 10);
    EXPECT_LT(sum(W / 2, H - 10), 130);
    EXPECT_GT(high[2], high[0]);
    EXPECT_LT(sum(W / 2, H / 2 + 4), 160);
    expect_sky_down_to_the_horizon(LEVEL);
}

// Where no ground hides what lies below the horizon, the clear colour shows
// there, and it is the sky's own colour at the horizon: no seam.
TEST_F(Sky, BelowTheHorizonTheClearColourContinuesTheSky) {
    for (float phase : {NOON, MIDNIGHT, 0.3f, 0.8f}) {
        BeginDrawing();
        sky_set_clear_color(sky_png_, phase);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sky_draw(sky_, sky_png_, LEVEL, static_cast<float>(W) / H, phase);
        read_back();
        EndDrawing();
        for (int i = 0; i < 3; i++) EXPECT_NEAR(at(W / 2, H / 2 + 1)[i], at(W / 3, H / 2 - 100)[i], 2) << phase;
        EXPECT_GT(std::abs(sum(W / 2, H - 10) - sum(W / 3, H / 2 - 100)), 20) << "the sky is more than one colour";
    }
}

TEST_F(Sky, TheDomeTurnsWithTheCameraAndStaysAroundItWhereverItStands) {
    draw(LEVEL, NOON, sky_png_);
    const std::vector<unsigned char> level = pixels_;
    draw(looking({900, 300, -4000}, {0, 0, 1}), NOON, sky_png_);
    EXPECT_EQ(pixels_, level) << "the sky moved with the camera";

    // Straight up is the deep blue of the zenith, and no view above the
    // horizon sees past the dome.
    const Camera3D up = looking({0, 50, 0}, {0, 1, 0.01f});
    draw(up, NOON, sky_png_);
    EXPECT_LT(at(W / 2, H / 2)[0], 80);
    EXPECT_GT(at(W / 2, H / 2)[2], 190);
    expect_sky_down_to_the_horizon(up);
    for (Vector3 direction : {Vector3{1, 0.2f, 0}, Vector3{0, -1, 0.01f}, Vector3{-0.5f, -0.3f, -1}}) {
        SCOPED_TRACE(testing::Message() << direction.x << "," << direction.y << "," << direction.z);
        const Camera3D camera = looking({0, 50, 0}, direction);
        draw(camera, MIDNIGHT, sky_png_);
        expect_sky_down_to_the_horizon(camera);
    }
}

TEST_F(Sky, TheWorldDrawsOverTheSkyAndRaylibFindsItsStateAgain) {
    for (bool in_3d_mode : {false, true}) {
        BeginDrawing();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (in_3d_mode) BeginMode3D(LEVEL);
        else glDisable(GL_DEPTH_TEST);
        sky_draw(sky_, sky_png_, LEVEL, static_cast<float>(W) / H, NOON);

        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), in_3d_mode ? GL_TRUE : GL_FALSE);
        GLboolean depth_writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
        EXPECT_EQ(depth_writes, GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
        GLint program = -1, vertex_array = -1, unit = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(vertex_array, 0);
        EXPECT_EQ(unit, GL_TEXTURE0);

        // A cube far beyond the dome's radius still lands in front of the sky.
        if (!in_3d_mode) BeginMode3D(LEVEL);
        DrawCube({0, 50, 40}, 4, 4, 4, RED);
        EndMode3D();
        read_back();
        EndDrawing();
        EXPECT_EQ(at(W / 2, H / 2)[0], 230) << in_3d_mode;
        EXPECT_EQ(at(W / 2, H / 2)[1], 41) << in_3d_mode;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// The texture hot reload re-specifies the image of the same texture name.
TEST_F(Sky, ANewImageInTheSameTextureShowsAtTheNextDraw) {
    const GLuint texture = make_texture(2, 2, solid(4, 200, 0, 0));
    const GLuint stray = make_texture(1, 1, solid(1, 0, 0, 200));
    // raylib leaves whatever it drew with on the units.
    glActiveTexture(GL_TEXTURE0 + SKY_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_2D, stray);
    glActiveTexture(GL_TEXTURE0);

    draw(LEVEL, NOON, texture);
    EXPECT_GT(at(W / 2, H - 10)[0], 170);
    EXPECT_LT(at(W / 2, H - 10)[2], 10);

    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<unsigned char> green = solid(4, 0, 200, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0 + SKY_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_2D, stray);
    glActiveTexture(GL_TEXTURE0);

    draw(LEVEL, NOON, texture);
    EXPECT_LT(at(W / 2, H - 10)[0], 10);
    EXPECT_GT(at(W / 2, H - 10)[1], 170);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &stray);
}

TEST_F(Sky, TheHorizonColourIsTheBottomRowAtThePhase) {
    // Bottom row: black, violet, orange, mint; the row above is white.
    std::vector<unsigned char> rgba = {0, 0, 0, 255, 100, 40, 200, 255, 200, 80, 0, 255, 40, 240, 120, 255};
    const std::vector<unsigned char> white = solid(4, 255, 255, 255);
    rgba.insert(rgba.end(), white.begin(), white.end());
    const GLuint texture = make_texture(4, 2, rgba);
    const GLuint other = make_texture(1, 1, solid(1, 7, 8, 9));
    struct Case {
        float phase;
        unsigned char r, g, b;
    } cases[] = {
        {0.125f, 0, 0, 0}, {0.375f, 100, 40, 200}, {0.25f, 50, 20, 100}, {0.75f, 120, 160, 60},
        {0.0f, 0, 0, 0},   {0.99f, 40, 240, 120},  {0.5f, 150, 60, 100},
    };
    for (const Case& c : cases) {
        const Color got = sky_horizon_color(texture, c.phase);
        EXPECT_EQ(got.r, c.r) << c.phase;
        EXPECT_EQ(got.g, c.g) << c.phase;
        EXPECT_EQ(got.b, c.b) << c.phase;
        EXPECT_EQ(got.a, 255) << c.phase;
    }
    // Another texture name is read afresh, and so is the first one again.
    EXPECT_EQ(sky_horizon_color(other, 0.3f).g, 8);
    EXPECT_EQ(sky_horizon_color(texture, 0.375f).b, 200);

    sky_set_clear_color(texture, 0.375f);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // Shaded as the sky program shades the horizon.
    EXPECT_FLOAT_EQ(clear[0], 0.9f * 100 / 255.0f);
    EXPECT_FLOAT_EQ(clear[1], 0.9f * 40 / 255.0f);
    EXPECT_FLOAT_EQ(clear[2], 0.9f * 200 / 255.0f);
    EXPECT_FLOAT_EQ(clear[3], 1.0f);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &other);
}
