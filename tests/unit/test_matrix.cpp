/*
 * Checks the matrix helpers by applying their 16-float results to points through a local multiply.
 * In that multiply, element (row, column) sits at m[4 * column + row], so the matrices are read
 * column-major. The tests cover the 2D pixel projection, a rotation's direction, multiply when the
 * destination is also an operand, and the item and icon projections with their tilt.
 */
#include "matrix.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

void apply(const float* m, const float in[4], float out[4]) {
    for (int row = 0; row < 4; row++) {
        out[row] = 0;
        for (int k = 0; k < 4; k++) out[row] += m[4 * k + row] * in[k];
    }
}

// Compares x and y directly, with no division by w.
void expect_maps(const float* m, float x, float y, float ex, float ey) {
    const float in[4] = {x, y, 0, 1};
    float out[4];
    apply(m, in, out);
    EXPECT_NEAR(out[0], ex, 1e-5) << x << "," << y;
    EXPECT_NEAR(out[1], ey, 1e-5) << x << "," << y;
}

}  // namespace

TEST(Matrix, TwoDProjectionMapsPixelCornersToClipCorners) {
    float m[16];
    set_matrix_2d(m, 1024, 768);
    // Pixel (0, 0) maps to clip (-1, -1), so y grows upward with no flip.
    expect_maps(m, 0, 0, -1, -1);
    expect_maps(m, 1024, 768, 1, 1);
    expect_maps(m, 512, 384, 0, 0);
    EXPECT_EQ(m[14], 0.0f);
    // EXPECT_EQ with 0.0f also accepts -0.0; signbit is what checks that the z translation is
    // stored as -0.0.
    EXPECT_TRUE(std::signbit(m[14]));  // -0.0
}

TEST(Matrix, RotationTurnsClockwiseAboutANormalisedAxis) {
    float m[16];
    mat_rotate(m, 0, 0, 1, static_cast<float>(M_PI / 2));
    const float x[4] = {1, 0, 0, 1};
    float out[4];
    apply(m, x, out);
    EXPECT_NEAR(out[0], 0, 1e-6);
    // A quarter turn about +z takes (1, 0) to (0, -1), which is clockwise when seen from +z.
    EXPECT_NEAR(out[1], -1, 1e-6);

    float unit[16], doubled[16];
    mat_rotate(unit, 0, 1, 0, 0.7f);
    mat_rotate(doubled, 0, 2, 0, 0.7f);
    // An axis of length 2 gives the same matrix as the unit axis, so the axis is normalised first.
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(unit[i], doubled[i]);
}

TEST(Matrix, MultiplyIsSafeWhenTheDestinationIsAnOperand) {
    float a[16], b[16], expected[16];
    for (int i = 0; i < 16; i++) {
        a[i] = static_cast<float>(i + 1);
        b[i] = static_cast<float>(16 - i) * 0.5f;
    }
    mat_multiply(expected, a, b);
    float into_a[16], into_b[16];
    std::copy(a, a + 16, into_a);
    std::copy(b, b + 16, into_b);
    mat_multiply(into_a, into_a, b);
    mat_multiply(into_b, a, into_b);
    for (int i = 0; i < 16; i++) {
        EXPECT_FLOAT_EQ(into_a[i], expected[i]);
        EXPECT_FLOAT_EQ(into_b[i], expected[i]);
    }
    // The first column of a is (1, 5, 9, 13) and the first column of b is (8, 7.5, 7, 6.5), which
    // gives 8 + 37.5 + 63 + 84.5 = 193.
    EXPECT_FLOAT_EQ(expected[0], 1 * 8 + 5 * 7.5f + 9 * 7 + 13 * 6.5f);
}

TEST(Matrix, ItemProjectionCoversSixteenByTwelveUnitsAtScaleOne) {
    // Before the turn and the shift the projection spans -8..8 by -6..6.
    struct Case {
        int scale;
        float half_width, half_height;
    } cases[] = {{1, 8, 6}, {2, 4, 3}};
    for (const Case& c : cases) {
        float m[16];
        set_matrix_item_at(m, 1024, 768, c.scale, 0.25f, -0.5f);
        // A point on the vertical axis only tilts; its height shows the y range.
        const float top[4] = {0, c.half_height / std::cos(0.31415927f), 0, 1};
        float out[4];
        apply(m, top, out);
        EXPECT_NEAR(out[1], 1 - 0.5f, 1e-4);
        EXPECT_NEAR(out[0], 0.25f, 1e-4);
        // The origin lands on the shift.
        const float origin[4] = {0, 0, 0, 1};
        apply(m, origin, out);
        EXPECT_NEAR(out[0], 0.25f, 1e-6);
        EXPECT_NEAR(out[1], -0.5f, 1e-6);
        // Along x after the quarter-turn about y: (w, 0, w) lands at the edge.
        const float w = c.half_width / std::sqrt(2.0f);
        const float side[4] = {w, 0, w, 1};
        apply(m, side, out);
        EXPECT_NEAR(out[0], 0.25f + 1.0f, 1e-4);
    }
}

TEST(Matrix, AnIconIsCentredOnItsPixelAndOneUnitSpansTheGivenPixels) {
    struct Case {
        int width, height;
        float unit_pixels, x, y;
    } cases[] = {{800, 600, 50, 100, 40}, {1920, 1080, 96, 1700.5f, 900}, {1024, 768, 64, 512, 384}};
    for (const Case& c : cases) {
        float m[16];
        set_matrix_item_icon(m, c.width, c.height, c.unit_pixels, c.x, c.y);
        const float origin[4] = {0, 0, 0, 1};
        float out[4];
        apply(m, origin, out);
        // Clip is turned back into pixels by (c + 1) / 2 * size. For example, 800 x 600 with the
        // icon at (100, 40) puts the origin at clip (-0.75, -0.867).
        EXPECT_NEAR((out[0] + 1) / 2 * c.width, c.x, 1e-3) << c.width;
        EXPECT_NEAR((out[1] + 1) / 2 * c.height, c.y, 1e-3) << c.width;
        // After the quarter-turn about y, (u, 0, u) / sqrt(2) lies one unit to the right.
        const float u = 1 / std::sqrt(2.0f);
        const float side[4] = {u, 0, u, 1};
        apply(m, side, out);
        EXPECT_NEAR((out[0] + 1) / 2 * c.width - c.x, c.unit_pixels, 1e-2) << c.width;
        // The tilt keeps a vertical unit below one unit of height.
        const float up[4] = {0, 1, 0, 1};
        apply(m, up, out);
        EXPECT_NEAR((out[1] + 1) / 2 * c.height - c.y, c.unit_pixels * std::cos(0.31415927f), 1e-2) << c.width;
    }
}
