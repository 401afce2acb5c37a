/*
 * Tests the player's motion in two parts. get_motion_vector is checked against a table of keys and
 * look angles. movement_step is then run frame by frame over terrain shaped by the Ramp functor,
 * through the Walking fixture, which clears `model` around each test and installs a HeightField
 * and its HeightGrid as the world's terrain. The step must keep the eye on or above
 * ground_eye_height, walk up and down gentle slopes without leaving the ground, stop at steep
 * rises, land jumps, fly into slopes and keep all of this out to coordinates near 1e6.
 */
#include "movement.h"

#include "game_state.h"
#include "height_field.h"
#include "height_grid.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <raymath.h>

TEST(MotionVector, MatchesTheDirectionTable) {
    const float quarter = static_cast<float>(M_PI / 2);
    const float thirty = static_cast<float>(M_PI / 6);
    // Diagonals are normalised: W with D at yaw 0 gives x and -z of 1/sqrt 2 = 0.7071 each, not a
    // length of sqrt 2.
    struct Case {
        const char* what;
        int flying, forward_back, sideways;
        float yaw, pitch;
        float x, y, z;
    } cases[] = {
        {"no keys", 0, 0, 0, 1.0f, 0.3f, 0, 0, 0},
        {"no keys flying", 1, 0, 0, 1.0f, 0.3f, 0, 0, 0},
        {"W at yaw 0", 0, -1, 0, 0, 0, 0, 0, -1},
        {"W and D at yaw 0", 0, -1, 1, 0, 0, 0.70710677f, 0, -0.70710677f},
        {"D looking straight up", 0, 0, 1, 0, quarter, 0, 0, 0},
        {"W looking straight up keeps full length", 0, -1, 0, 0, quarter, 0, 0, -1},
        {"flying W looking up 30 degrees", 1, -1, 0, 0, thirty, 0, 0.5f, -std::cos(thirty)},
        {"flying S looking up 30 degrees", 1, 1, 0, 0, thirty, 0, -0.5f, std::cos(thirty)},
        {"flying D stays level", 1, 0, 1, 0, thirty, 1, 0, 0},
    };
    // Walking W ignores pitch and keeps length 1 even at 90 degrees up. Flying W at 30 degrees up
    // rises by sin 30 = 0.5 and moves -cos 30 along z, S is the mirror of that, and flying D stays
    // level.
    for (const Case& c : cases) {
        float x, y, z;
        get_motion_vector(c.flying, c.forward_back, c.sideways, c.yaw, c.pitch, &x, &y, &z);
        EXPECT_NEAR(x, c.x, 1e-5) << c.what;
        EXPECT_NEAR(y, c.y, 1e-5) << c.what;
        EXPECT_NEAR(z, c.z, 1e-5) << c.what;
    }
}

namespace {

// tan 60 degrees: a ramp that rises this much per unit of z is a 60-degree slope, which the cases
// expect to stop a walker.
constexpr float TAN_60 = 1.7320508f;

// Ground that is flat up to z = `foot` and rises from there at `rise` units
// a unit of z.
struct Ramp {
    float rise;
    float foot = 5.0f;
    // The eye sits 1.6 above this ground. For example, rise 0.5 at z = 9 gives 48.4 + 0.5 * 4 =
    // 50.4, so the eye is at 52.
    float operator()(float, float z) const { return 48.4f + rise * std::max(0.0f, z - foot); }
};

class Walking : public testing::Test {
protected:
    void SetUp() override {
        model = GameModel{};
        g->world.player_count = 1;
        // The vertical speed is set through its own call, apart from the model, so it is zeroed
        // here too; otherwise a jump from an earlier test would carry over.
        movement_set_vertical_speed(0);
    }
    // Clearing the model after each test stops the world's terrain pointer into this fixture's
    // grid from outliving the fixture.
    void TearDown() override { model = GameModel{}; }
    // The ramp's ground 80 units square, from (x0, z0).
    void stand_on(Ramp ramp, float x0 = -40.0f, float z0 = -40.0f) {
        field = std::make_unique<HeightField>(80, 1.0f, x0, z0, ramp);
        // The grid is built from the field's mesh with an identity transform, so terrain lookups
        // use the ramp's own coordinates.
        grid = height_grid_build(&field->mesh, 1, MatrixIdentity());
        g->world.terrain_heights = &grid;
    }
    static PlayerState& me() { return g->world.players[0].state; }
    static float ground_here() { return ground_eye_height(g->world.terrain_heights, me().x, me().z); }
    // Frames of 1/60 s with `keys` held; the largest height above the ground seen.
    static float hold(const HeldKeys& keys, float seconds) {
        float highest = -1.0f;
        // seconds * 60 is truncated to whole frames, so 1.0f gives 60 steps of 1/60 s.
        for (int frame = 0; frame < static_cast<int>(seconds * 60); frame++) {
            movement_step(keys, 1.0 / 60, &g->world, g->view);
            // highest starts at -1, so a walk that never leaves the ground reports about 0.
            highest = std::max(highest, me().y - ground_here());
            EXPECT_GE(me().y, ground_here() - 1e-4f);  // never inside the ground
        }
        return highest;
    }
    std::unique_ptr<HeightField> field;
    HeightGrid grid;
};

// Only the first field of HeldKeys is set, and these tests treat it as the forward key held.
constexpr HeldKeys FORWARD = {true};

}  // namespace

TEST_F(Walking, TheEyeStaysAboveTheTerrainOrTheFlatGround) {
    stand_on(Ramp{0.5f});
    struct Case {
        float x, z, eye;
    } cases[] = {{0, 0, 50}, {0, 5, 50}, {3, 9, 52}, {-2, 30, 62.5f}, {100, 100, 50}};
    // At (3, 9) the ramp is 50.4, so the eye is at 52. (100, 100) lies off the 80-unit field and,
    // like having no terrain at all, gives the flat 50.
    for (const Case& c : cases) EXPECT_NEAR(ground_eye_height(&grid, c.x, c.z), c.eye, 1e-4) << c.x << ", " << c.z;
    EXPECT_EQ(ground_eye_height(nullptr, 0, 30), 50);
}

TEST_F(Walking, SlopesAreWalkedUpAndDownAndSteepRisesStopTheStep) {
    struct Case {
        const char* what;
        float rise;
        PlayerState start;
        float seconds;
        float x_min, x_max, z_min, z_max;
        float most_above_ground;  // while walking
    } cases[] = {
        {"up a slope of 0.5", 0.5f, {0, 50, 0, 0, 0, 0}, 2.0f, -0.01f, 0.01f, 9.9f, 10.1f, 0.01f},
        {"down a slope of 0.5 without hops", 0.5f, {0, 57.5f, 20, 3.1415927f, 0, 0}, 1.0f, -0.01f, 0.01f, 14.9f, 15.1f,
         0.01f},
        {"down a 45-degree slope", 1.0f, {0, 65, 20, 3.1415927f, 0, 0}, 1.0f, -0.01f, 0.01f, 14.9f, 15.1f, 0.01f},
        {"a 60-degree rise stops at its foot", TAN_60, {0, 50, 0, 0, 0, 0}, 2.0f, -0.01f, 0.01f, 4.0f, 5.5f, 0.01f},
        {"along a 60-degree rise met at a slant", TAN_60, {0, 50, 3, 0.7853982f, 0, 0}, 2.0f, 6.0f, 7.5f, 4.0f, 5.5f,
         0.01f},
    };
    // Walking speed is 5 units a second, so 2 s up from z = 0 ends near z = 10. y 57.5 is the eye
    // height at z = 20 on the 0.5 ramp (48.4 + 7.5 + 1.6). At the 60-degree rise the slanted walk
    // keeps only its x part: 2 s x 5 x sin 45 = 7.07.
    for (const Case& c : cases) {
        // SetUp is run again so each case starts from a fresh model and zero vertical speed;
        // stand_on then replaces the terrain.
        SetUp();
        stand_on(Ramp{c.rise});
        me() = c.start;
        EXPECT_LE(hold(FORWARD, c.seconds), c.most_above_ground) << c.what;
        EXPECT_GE(me().x, c.x_min) << c.what;
        EXPECT_LE(me().x, c.x_max) << c.what;
        EXPECT_GE(me().z, c.z_min) << c.what;
        EXPECT_LE(me().z, c.z_max) << c.what;
        // After the walk the eye must rest on the ground with no vertical speed left, so a
        // downhill walk follows the surface instead of falling in steps.
        EXPECT_NEAR(me().y, ground_here(), 1e-4) << c.what;
        EXPECT_EQ(movement_vertical_speed(), 0) << c.what;
    }
}

TEST_F(Walking, AJumpOnASlopeLandsBackOnIt) {
    stand_on(Ramp{0.5f});
    // y 52.5 is the eye height at z = 10 on the 0.5 ramp: 48.4 + 2.5 + 1.6.
    me() = PlayerState{0, 52.5f, 10, 0, 0, 0};
    HeldKeys space = {};
    space.jump = true;
    // A single step with only jump held starts the jump; the walk that follows holds forward
    // alone.
    movement_step(space, 1.0 / 60, &g->world, g->view);
    // Walking up the slope at 2.5 units of rise a second under a jump of 8
    // units a second: the arc clears the ground by at most 5.5^2 / (2 x 25).
    EXPECT_NEAR(hold(FORWARD, 1.0f), 0.605f, 0.05f);  // its first frame rises on the level
    // The jump must end back on the slope with its vertical speed cleared.
    EXPECT_NEAR(me().y, ground_here(), 1e-4);
    EXPECT_EQ(movement_vertical_speed(), 0);
}

TEST_F(Walking, FlyingDownIntoASlopeStopsOnItsSurface) {
    stand_on(Ramp{0.5f});
    g->view.fly_mode = 1;
    // The player starts 75 high over z = 10 with the fifth field at -0.8. The flight is expected
    // to meet the ramp and then slide along it past z = 30.
    me() = PlayerState{0, 75, 10, 0, -0.8f, 0};
    hold(FORWARD, 2.0f);
    EXPECT_GT(me().z, 30);  // it moved on along the surface
    EXPECT_NEAR(me().y, ground_here(), 1e-3);
}

// Beyond about 262,144 from the origin a sub-step of a walk is less than half
// a float's step; up to the world's edge at 1e6 the player still walks at
// full speed, whatever the frame rate, and a rise still stops it.
TEST_F(Walking, TheWalkKeepsItsSpeedAndItsSlopesOutToTheWorldsEdge) {
    struct Case {
        float x, z, yaw;
        int frames_per_second;
    } cases[] = {
        {0, 0, 0, 60},
        {999000, 0, 1.5707964f, 60},
        {999000, -999000, 0, 60},
        {-999000, 999000, 3.1415927f, 240},
        {999999, 999999, 3.926991f, 30},
    };
    for (const Case& c : cases) {
        // Each case runs one second of frames, so at 5 units a second the expected offset is 5
        // sin(yaw) in x and 5 cos(yaw) in z. Yaw 3.926991 is 225 degrees, which gives -3.54 for
        // both.
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z << " at " << c.frames_per_second << " frames a second");
        SetUp();
        me() = PlayerState{c.x, 50, c.z, c.yaw, 0, 0};
        for (int frame = 0; frame < c.frames_per_second; frame++) {
            movement_step(FORWARD, 1.0 / c.frames_per_second, &g->world, g->view);
        }
        const double dx = static_cast<double>(me().x) - c.x, dz = static_cast<double>(me().z) - c.z;
        EXPECT_NEAR(dx, 5 * std::sin(c.yaw), 0.1);
        EXPECT_NEAR(dz, 5 * std::cos(c.yaw), 0.1);
        // With no terrain installed the ground is the flat 50, so y must not move at all.
        EXPECT_EQ(me().y, 50);
    }
    struct Slope {
        const char* what;
        float rise, z, y, yaw, seconds;
        float z_min, z_max;  // where the walk ends, from the far place
    } slopes[] = {
        {"up a slope of 0.5", 0.5f, 0, 50, 0, 2.0f, 9.9f, 10.1f},
        {"down a slope of 0.5 without hops", 0.5f, 20, 57.5f, 3.1415927f, 1.0f, 14.9f, 15.1f},
        {"a 60-degree rise stops at its foot", TAN_60, 0, 50, 0, 2.0f, 4.0f, 5.5f},
    };
    const float far = 999000;
    for (const Slope& c : slopes) {
        SetUp();
        // The same ramps are moved so their foot lies at far + 5 and the field starts at far - 40.
        // The slope cases then repeat at 999000, where a float's step is 0.0625.
        stand_on(Ramp{c.rise, far + 5}, far - 40, far - 40);
        me() = PlayerState{far, c.y, far + c.z, c.yaw, 0, 0};
        EXPECT_LE(hold(FORWARD, c.seconds), 0.01f) << c.what;
        // x must come back exactly as far, so a walk straight along z adds no sideways drift on
        // the coarse float grid.
        EXPECT_EQ(me().x, far) << c.what;
        EXPECT_GE(me().z - far, c.z_min) << c.what;
        EXPECT_LE(me().z - far, c.z_max) << c.what;
        EXPECT_NEAR(me().y, ground_here(), 1e-4) << c.what;
    }
}
