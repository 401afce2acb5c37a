/*
 * Tests the intro's timing: intro_alphas for each moment and the pulse of the offline notice.
 */
#include "intro.h"

#include <cmath>
#include <gtest/gtest.h>

// The studio fades in until 1.5 s, holds, then crosses to the credits between 2 and 3 s.
TEST(Intro, AlphaScheduleFollowsTheClock) {
    struct Case {
        double t;
        float studio, credits;
    } cases[] = {
        {0.0, 0.0f, 0.0f}, {0.75, 0.5f, 0.0f}, {1.5, 1.0f, 0.0f}, {1.9, 1.0f, 0.0f},
        {2.25, 0.75f, 0.25f}, {2.5, 0.5f, 0.5f}, {3.0, 0.0f, 1.0f}, {11.0, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        IntroAlphas a = intro_alphas(c.t);
        EXPECT_NEAR(a.studio, c.studio, 1e-6) << c.t;
        EXPECT_NEAR(a.credits, c.credits, 1e-6) << c.t;
    }
}

// Matches sin(2t) * 0.5 + 0.5, with its peak at pi/4 and its trough at 3pi/4.
TEST(Intro, TheOfflineNoticePulsesBetweenZeroAndOne) {
    EXPECT_NEAR(intro_notice_alpha(8.0), std::sin(16.0) * 0.5 + 0.5, 1e-6);
    EXPECT_NEAR(intro_notice_alpha(M_PI / 4), 1.0, 1e-6);
    EXPECT_NEAR(intro_notice_alpha(3 * M_PI / 4), 0.0, 1e-6);
}
