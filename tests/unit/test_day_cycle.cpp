/*
 * Checks the day clock and the daylight curve: time_of_day_at maps a clock onto a day phase from 0
 * to 1 with noon at 0.5, and daylight_level turns a phase into a light level.
 */
#include "day_cycle.h"

#include <cmath>
#include <gtest/gtest.h>

// With day_seconds 600, clock 150 is a quarter day, 1200 wraps to 0 and -150 wraps to 450, that is
// 0.75; a length of zero or below stays at noon.
TEST(TimeOfDay, FollowsTheDayLengthAndStaysAtNoonWithoutOne) {
    struct Case {
        double clock;
        int day_seconds;
        float expected;
    } cases[] = {{900, 0, 0.5f},    {900, -5, 0.5f},   {900, 600, 0.5f}, {1200, 600, 0.0f},
                 {150, 600, 0.25f}, {-150, 600, 0.75f}};  // a day clock behind the window's wraps into the day
    for (const Case& c : cases) {
        EXPECT_NEAR(time_of_day_at(c.clock, c.day_seconds), c.expected, 1e-6) << c.clock << "/" << c.day_seconds;
    }
}

TEST(Daylight, FullAtNoonFaintAtMidnightAndHalfWayAtSunrise) {
    struct Case {
        float phase;
        float expected;
    } cases[] = {{0.5f, 1.0f}, {0.0f, 0.25f}, {0.999999f, 0.25f}, {0.1f, 0.25f}, {0.4f, 1.0f}, {0.25f, 0.502f}};
    for (const Case& c : cases) EXPECT_NEAR(daylight_level(c.phase), c.expected, 2e-3) << c.phase;
}

// Walks from phase 0 to 0.5 in thousandths: the light never falls, never jumps by 0.01 or more,
// and mirrors itself around noon.
TEST(Daylight, RisesWithoutJumpsTillNoonAndFallsTheSameWayAfter) {
    constexpr int STEPS = 1000;
    float previous = daylight_level(0.0f);
    for (int i = 1; i <= STEPS / 2; i++) {
        const float phase = static_cast<float>(i) / STEPS;
        const float light = daylight_level(phase);
        EXPECT_GE(light, previous) << phase;
        EXPECT_LT(light - previous, 0.01f) << phase;
        EXPECT_NEAR(daylight_level(1.0f - phase), light, 1e-4) << phase;
        previous = light;
    }
}
