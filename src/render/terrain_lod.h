// Terrain detail by distance: square chunks on a world grid, each at full
// detail and at levels whose vertices in a 4, 8 or 16-unit cell merge; outline
// vertices never move, so levels meet without a crack. Building is pure CPU
// geometry; the GL part runs on the render thread. The surface is also sampled
// into a height grid.
#pragma once

#include "height_grid.h"

#include <raylib.h>
#include <vector>

inline constexpr int TERRAIN_LOD_LEVELS = 4;
inline constexpr float TERRAIN_CHUNK_SIZE = 32.0f;
// A coarser level is drawn only while its height error shows as at most this
// many pixels: far hills' skyline then jumps that far on a level change, which
// the eye hardly catches, and under half the triangles draw.
inline constexpr float TERRAIN_LOD_MAX_ERROR_PIXELS = 3.0f;

// One level of a chunk: its triangles over the chunk's vertices.
struct TerrainLevel {
    std::vector<unsigned short> indices;
    float error = 0.0f;  // largest vertical distance from the full-detail surface
};

// The vertices its levels share (what raylib's default shader reads;
// attributes the mesh lacks stay empty) and its levels, finest first.
struct TerrainChunk {
    BoundingBox box = {};
    std::vector<float> positions;  // x y z per vertex
    std::vector<float> texcoords;
    std::vector<unsigned char> colors;
    int level_count = 0;
    TerrainLevel levels[TERRAIN_LOD_LEVELS];
};

// Chunks `model`'s meshes, uploads their levels and samples its surface,
// replacing a terrain prepared before.
void terrain_lod_prepare(const Model& model);
// The chunks `camera` sees (raylib's 3-D mode, `width` x `height` pixels),
// nearest first, each at its level for its distance, colours multiplied by
// `tint`; returns the triangles drawn.
int terrain_lod_draw(const Model& model, const Camera3D& camera, Color tint, int width, int height);
// Unloads the prepared chunks and forgets the height grid.
void terrain_lod_release();
// The prepared terrain's surface heights; empty when none is prepared.
const HeightGrid& terrain_lod_heights();

// `mesh` as raylib loads its CPU arrays (x and z horizontal, y up), cut into
// chunks with their levels.
std::vector<TerrainChunk> terrain_lod_build(const Mesh& mesh);
// The coarsest level whose error (`errors`, finest first) stays within
// TERRAIN_LOD_MAX_ERROR_PIXELS `distance` away from a camera that shows one
// unit at distance 1 as `pixels_per_unit` pixels.
int terrain_lod_level(const float* errors, int level_count, float distance, float pixels_per_unit);
