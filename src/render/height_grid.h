// The terrain's surface sampled once on a square grid: the height of the
// ground under a point is then four loads and a bilinear blend instead of a
// walk over the terrain's triangles.
#pragma once

#include <raylib.h>
#include <vector>

// Units between two samples; a terrain wider than HEIGHT_GRID_MAX_SIDE
// samples is sampled more sparsely, so that the grid's size stays bounded.
inline constexpr float HEIGHT_GRID_SPACING = 1.0f;
inline constexpr int HEIGHT_GRID_MAX_SIDE = 2049;

struct HeightGrid {
    float origin_x = 0.0f;  // world x and z of the first sample
    float origin_z = 0.0f;
    float spacing = HEIGHT_GRID_SPACING;
    int columns = 0;  // samples along x
    int rows = 0;     // samples along z
    // Row after row along z; at each sample the highest surface above it, or
    // HEIGHT_GRID_NO_SURFACE where no triangle lies over it.
    std::vector<float> heights;
};
inline constexpr float HEIGHT_GRID_NO_SURFACE = -1.0e30f;

// Samples the triangles of `meshes` (CPU arrays as raylib loads them, placed
// by `transform`; x and z horizontal, y up).
HeightGrid height_grid_build(const Mesh* meshes, int mesh_count, const Matrix& transform);
// Blended between the samples around (x, z) that have a surface; false where
// none has (off the terrain).
bool height_grid_surface(const HeightGrid& grid, float x, float z, float* y);
