#include "game_screen.h"

#include "camera.h"
#include "day_cycle.h"
#include "render_scale.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

TEST(FrameTime, IsCappedAndNeverNegative) {
    struct Case {
        double previous, now;
        float expected;
    } cases[] = {
        {10.0, 11.0, 0.2f},     // a one-second frame moves 0.2 s
        {10.0, 10.016, 0.016f},
        {10.0, 9.5, 0.0f},      // clock stepped back
        {10.0, 10.2, 0.2f},
        {10.0, 10.0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(frame_time_step(c.previous, c.now), c.expected, 1e-6) << c.previous << " -> " << c.now;
    }
}

TEST(ViewIndices, AreReducedModuloThePlayerCount) {
    struct Case {
        int count, view, inset, expected_view, expected_inset;
    } cases[] = {
        {1, 1, 1, 0, 0},  // only the local player: no inset view
        {3, 3, 4, 0, 1},  // the viewed player left: wrap to a valid slot
        {3, 2, 1, 2, 1},
    };
    for (const Case& c : cases) {
        GameModel m = {};
        m.world.player_count = c.count;
        m.view.view_player = c.view;
        m.view.inset_player = c.inset;
        wrap_view_indices(&m);
        EXPECT_EQ(m.view.view_player, c.expected_view);
        EXPECT_EQ(m.view.inset_player, c.expected_inset);
    }
}

TEST(ViewCamera, FirstPersonLooksOneUnitAlongTheViewDirection) {
    PlayerState p = {1, 52, 3, 0, 0, 0};
    Camera3D c = view_camera(p, 0);
    EXPECT_FLOAT_EQ(c.position.x, 1);
    EXPECT_FLOAT_EQ(c.position.y, 52);
    EXPECT_FLOAT_EQ(c.position.z, 3);
    EXPECT_FLOAT_EQ(c.target.z, 4);  // yaw 0 looks along +z
    EXPECT_FLOAT_EQ(c.fovy, 60);
}

TEST(ViewCamera, ThirdPersonSitsFiveBehindAndTwoAbove) {
    PlayerState p = {0, 50, 0, static_cast<float>(M_PI / 2), 0, 0};
    Camera3D c = view_camera(p, 1);
    EXPECT_NEAR(c.position.x, -5, 1e-5);  // yaw pi/2 looks along +x
    EXPECT_NEAR(c.position.y, 52, 1e-5);
    EXPECT_NEAR(c.position.z, 0, 1e-5);
    EXPECT_NEAR(c.target.x, 1, 1e-5);
    EXPECT_NEAR(c.target.y, 50, 1e-5);
}

TEST(ViewCamera, LookingStraightUpOrDownKeepsAViewDirectionOffTheUpVector) {
    for (float pitch : {1.5707964f, 1.58f, -1.5707964f, -1.58f}) {
        Camera3D c = view_camera(PlayerState{0, 50, 0, 0.3f, pitch, 0}, 0);
        const float dx = c.target.x - c.position.x, dz = c.target.z - c.position.z;
        EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5e-4f) << pitch;
        EXPECT_NEAR(std::fabs(c.target.y - c.position.y), 1.0f, 1e-5f) << pitch;
    }
}

TEST(ThirdPersonCamera, StaysHalfAUnitAboveTheGroundMovingTowardsThePlayer) {
    const Vector3 eye = {0, 50, 0};
    struct Case {
        Vector3 camera;
        float ground;
        Vector3 expected;
    } cases[] = {
        {{0, 53, -5}, 48.4f, {0, 53, -5}},      // well above: unchanged
        {{0, 46, -4}, 48.4f, {0, 48.9f, -1.1f}},  // below: raised along the line to the eye
        {{0, 46, -4}, 49.8f, {0, 50, 0}},      // the eye itself is too low: at the eye
    };
    for (const Case& c : cases) {
        Camera3D camera = {};
        camera.position = c.camera;
        keep_camera_above_ground(&camera, eye, c.ground);
        EXPECT_NEAR(camera.position.x, c.expected.x, 1e-4);
        EXPECT_NEAR(camera.position.y, c.expected.y, 1e-4);
        EXPECT_NEAR(camera.position.z, c.expected.z, 1e-4);
    }
}

TEST(ScaleFactor, IsOneOrTwoAndSurvivesAZeroScreenWidth) {
    struct Case {
        int render, screen, expected;
    } cases[] = {{2560, 1280, 2}, {1280, 1280, 1}, {3840, 1280, 2}, {1024, 0, 1}, {0, 1024, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(scale_factor_for(c.render, c.screen), c.expected) << c.render << "/" << c.screen;
    }
}

TEST(RestartClocks, AServerSendingItsClockAgainAndAgainRestartsThemAtMostOnceASecond) {
    SessionTimers timers = {};
    timers.fps = FpsCounter{};
    double sent_at = -1.0;
    int poses = 0;
    unsigned lowest = 1000;  // the frame rate as the log line reads it, each second
    // Sixty frames a second for three seconds, the clock line twenty times a second.
    for (int frame = 0; frame < 180; frame++) {
        const double now = 10.0 + frame / 60.0;
        update_fps_at(&timers.fps, now);
        if (frame % 3 == 0) restart_clocks(&timers, now);
        if (frame % 60 == 30 && frame > 60) lowest = std::min(lowest, timers.fps.fps);
        if (now - timers.send_timer > 0.1 && now != sent_at) {
            timers.send_timer = now;
            sent_at = now;
            poses++;
        }
    }
    EXPECT_GT(poses, 20);                 // the poses kept going
    EXPECT_NEAR(lowest, 60, 2);           // and the frame rate read right at every second
    SessionTimers fresh = {};
    restart_clocks(&fresh, 5.0);
    EXPECT_EQ(fresh.send_timer, 5.0);     // the first restart is taken at once
}
