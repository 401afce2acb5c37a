/*
 * Checks update_fps_at, which counts frames and, once at least one second has passed since the
 * last update, sets fps to frames divided by elapsed seconds, rounded.
 */
#include "fps_counter.h"

#include <gtest/gtest.h>

TEST(UpdateFps, UpdatesAtExactlyOneSecond) {
    FpsCounter counter = {};
    for (int i = 0; i < 59; i++) update_fps_at(&counter, 0.5);
    EXPECT_EQ(counter.fps, 0u);
    update_fps_at(&counter, 1.0);
    EXPECT_EQ(counter.fps, 60u);
    EXPECT_EQ(counter.frames, 0u);
    EXPECT_DOUBLE_EQ(counter.since, 1.0);
}

// 30 frames, the last at 1.5 s, give 30 / 1.5 = 20.
TEST(UpdateFps, ThirtyFramesOverOneAndAHalfSecondsGiveTwenty) {
    FpsCounter counter = {};
    for (int i = 0; i < 29; i++) update_fps_at(&counter, 0.5 + i * 0.01);
    EXPECT_EQ(counter.fps, 0u);
    update_fps_at(&counter, 1.5);
    EXPECT_EQ(counter.fps, 20u);
}

TEST(UpdateFps, RoundsHalvesAwayFromZero) {
    FpsCounter counter = {};
    counter.frames = 4;  // five frames with this one
    update_fps_at(&counter, 2.0);  // 2.5 per second
    EXPECT_EQ(counter.fps, 3u);
}
