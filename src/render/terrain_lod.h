// Terrain detail by distance. The terrain's meshes are cut into square chunks
// on a world grid; each chunk is kept at full detail and at coarser levels,
// where the vertices within a cell of 4, 8 or 16 units merge into the one
// nearest the cell's corner. Vertices on a chunk's or a mesh's outline never
// move, so neighbours drawn at different levels meet without a crack.
// Building is pure geometry on CPU arrays; the GL part runs on the render
// thread. Beside the chunks, the terrain's surface is sampled into a height
// grid for ground queries.
#pragma once

#include "height_grid.h"

#include <raylib.h>
#include <vector>

inline constexpr int TERRAIN_LOD_LEVELS = 4;
inline constexpr float TERRAIN_CHUNK_SIZE = 32.0f;
// A coarser level is drawn only while its height error shows as at most this
// many pixels. At three, the skyline of far hills moves that far when a chunk
// changes level, which the eye hardly catches, and the view draws less than
// half the terrain's triangles.
inline constexpr float TERRAIN_LOD_MAX_ERROR_PIXELS = 3.0f;

// One level of a chunk: its triangles over the chunk's vertices.
struct TerrainLevel {
    std::vector<unsigned short> indices;
    float error = 0.0f;  // largest vertical distance from the full-detail surface
};

// One chunk: the vertices its levels share (what raylib's default shader
// reads; attributes the source mesh lacks stay empty) and its levels, finest
// first.
struct TerrainChunk {
    BoundingBox box = {};
    std::vector<float> positions;  // x y z per vertex
    std::vector<float> texcoords;
    std::vector<unsigned char> colors;
    int level_count = 0;
    TerrainLevel levels[TERRAIN_LOD_LEVELS];
};

// Cuts `model`'s meshes into chunks and uploads their levels, and samples its
// surface, in place of a terrain prepared before.
void terrain_lod_prepare(const Model& model);
// Draws the prepared chunks of `model` that `camera` (raylib's 3-D mode on a
// view of `width` x `height` pixels) can see, nearest first, each at its
// level for that distance, its colours multiplied by `tint`. Returns the
// triangles drawn.
int terrain_lod_draw(const Model& model, const Camera3D& camera, Color tint, int width, int height);
// Unloads the prepared chunks and forgets the height grid.
void terrain_lod_release();
// The prepared terrain's surface heights; empty when none is prepared.
const HeightGrid& terrain_lod_heights();

// Cuts `mesh` (CPU arrays as raylib loads them, x and z horizontal, y up)
// into chunks with their levels.
std::vector<TerrainChunk> terrain_lod_build(const Mesh& mesh);
// The coarsest of `level_count` levels whose error (`errors`, finest first),
// `distance` away from a camera that shows one unit at distance 1 as
// `pixels_per_unit` pixels, stays within TERRAIN_LOD_MAX_ERROR_PIXELS.
int terrain_lod_level(const float* errors, int level_count, float distance, float pixels_per_unit);
