/*
 * Checks that the HUD counter turns a float into an int by truncating toward zero, shows NaN as 0,
 * and clamps infinities and anything beyond the int range to INT_MIN or INT_MAX.
 */
#include "overlays.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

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
