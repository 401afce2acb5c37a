/*
 * Builds height grids from HeightField meshes and checks height_grid_surface, which reports
 * whether a point in x and z lies over the terrain and, if so, writes the surface height there.
 * Cases cover flat, sloped and rolling fields, points on and just past the edges, NaN input,
 * stacked meshes where the top surface wins, a model transform, a very large terrain, an empty
 * one, and coordinates whose spread overflows a float.
 */
#include "height_grid.h"

#include "height_field.h"

#include <cmath>
#include <gtest/gtest.h>
#include <raymath.h>

namespace {

float flat(float, float) { return 48.4f; }
// Rises half a unit per unit of z beyond z = 5.
float slope(float, float z) { return 48.4f + 0.5f * std::max(0.0f, z - 5.0f); }
// Crests every few units: between samples the grid blends what it sampled.
float hills(float x, float z) { return 48.4f + 6.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f); }

HeightGrid grid_of(const HeightField& field) { return height_grid_build(&field.mesh, 1, MatrixIdentity()); }

}  // namespace

// The plane's 20 steps of 1 from -10 end at 10, so (10, 10) is on it and x 10.5 or z -10.01 are
// off. On the ramp, z 8.5 is 3.5 past z 5, giving 48.4 + 1.75. The hills get 0.1 of tolerance
// because the grid blends between samples.
TEST(HeightGrid, FindsTheSurfaceUnderAPointAndNothingOutsideTheTerrain) {
    const HeightField plane(20, 1.0f, -10.0f, -10.0f, flat);
    const HeightField ramp(40, 0.5f, -10.0f, -10.0f, slope);
    const HeightField rolling(40, 2.0f, -40.0f, -40.0f, hills);
    struct Case {
        const char* what;
        const HeightField& field;
        float x, z;
        bool found;
        float y;
        float tolerance;
    } cases[] = {
        {"flat plane between samples", plane, 3.3f, -2.7f, true, 48.4f, 1e-4f},
        {"flat plane at its far corner", plane, 10.0f, 10.0f, true, 48.4f, 1e-4f},
        {"slope between samples", ramp, 1.25f, 8.5f, true, 48.4f + 1.75f, 1e-4f},
        {"slope at its foot", ramp, -3.0f, 5.0f, true, 48.4f, 1e-4f},
        {"hills between samples", rolling, 7.3f, -12.6f, true, hills(7.3f, -12.6f), 0.1f},
        {"past the terrain's edge", plane, 10.5f, 0.0f, false, 0, 0},
        {"before the terrain's edge", plane, 0.0f, -10.01f, false, 0, 0},
        {"not a number", plane, NAN, 0.0f, false, 0, 0},
    };
    for (const Case& c : cases) {
        const HeightGrid grid = grid_of(c.field);
        // y starts at -1, so a found case must write it.
        float y = -1.0f;
        EXPECT_EQ(height_grid_surface(grid, c.x, c.z, &y), c.found) << c.what;
        if (c.found) EXPECT_NEAR(y, c.y, c.tolerance) << c.what;
    }
}

// The shelf spans 0..4 at height 60 over the ground at 48.4; (2, 2.5) lies under both and reads
// 60. Moving both by (100, 5, 0) puts that point at x 102 and height 65, and leaves x 2 outside
// the moved ground, which spans 90..110.
TEST(HeightGrid, UnderAnOverhangTheHighestSurfaceWins) {
    const HeightField ground(20, 1.0f, -10.0f, -10.0f, flat);
    const HeightField shelf(4, 1.0f, 0.0f, 0.0f, [](float, float) { return 60.0f; });
    const Mesh meshes[2] = {ground.mesh, shelf.mesh};
    const HeightGrid grid = height_grid_build(meshes, 2, MatrixIdentity());
    float y = 0.0f;
    ASSERT_TRUE(height_grid_surface(grid, 2.0f, 2.5f, &y));
    EXPECT_FLOAT_EQ(y, 60.0f);
    ASSERT_TRUE(height_grid_surface(grid, -5.0f, 2.5f, &y));
    EXPECT_FLOAT_EQ(y, 48.4f);
    // The model's transform places the surface.
    const HeightGrid raised = height_grid_build(meshes, 2, MatrixTranslate(100.0f, 5.0f, 0.0f));
    ASSERT_TRUE(height_grid_surface(raised, 102.0f, 2.5f, &y));
    EXPECT_FLOAT_EQ(y, 65.0f);
    EXPECT_FALSE(height_grid_surface(raised, 2.0f, 2.5f, &y));
}

TEST(HeightGrid, AVastTerrainIsSampledSparselyAndAnEmptyOneNotAtAll) {
    // 20,000 units wide: a sample a unit apart would take 1.6 GB.
    const HeightField vast(100, 200.0f, -10000.0f, -10000.0f, [](float x, float) { return 48.4f + x * 0.001f; });
    const HeightGrid grid = grid_of(vast);
    EXPECT_LE(grid.columns, HEIGHT_GRID_MAX_SIDE);
    EXPECT_LE(grid.rows, HEIGHT_GRID_MAX_SIDE);
    float y = 0.0f;
    // The field is linear in x, so even coarse samples blend to the exact 48.4 + 0.001 × 4321.
    ASSERT_TRUE(height_grid_surface(grid, 4321.0f, -77.0f, &y));
    EXPECT_NEAR(y, 48.4f + 4.321f, 1e-3f);

    // A grid built from no meshes finds nothing anywhere.
    const HeightGrid none = height_grid_build(nullptr, 0, MatrixIdentity());
    EXPECT_FALSE(height_grid_surface(none, 0.0f, 0.0f, &y));
    // Corners further apart than a float spans.
    float corners[9] = {-3.0e38f, 48.4f, 0.0f, 3.0e38f, 48.4f, 0.0f, 0.0f, 48.4f, 3.0e38f};
    // Corners 6e38 apart exceed the float maximum of about 3.4e38, and the grid built over them
    // reports no surface.
    Mesh beyond = {};
    beyond.vertexCount = 3;
    beyond.triangleCount = 1;
    beyond.vertices = corners;
    EXPECT_FALSE(height_grid_surface(height_grid_build(&beyond, 1, MatrixIdentity()), 0.0f, 1.0f, &y));
}
