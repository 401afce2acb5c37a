// Terrain detail by distance. The terrain's meshes are cut into square chunks
// on a world grid; each chunk is kept at full detail and at coarser levels,
// where the vertices within a cell of 4, 8 or 16 units merge into the one
// nearest the cell's corner. Vertices on a chunk's or a mesh's outline never
// move, so neighbours drawn at different levels meet without a crack. Pure
// geometry on CPU arrays: the model loader uploads and draws the pieces, and
// keeps the full meshes for ground queries.
#pragma once

#include <raylib.h>
#include <vector>

inline constexpr int TERRAIN_LOD_LEVELS = 4;
inline constexpr float TERRAIN_CHUNK_SIZE = 32.0f;
// A coarser level is drawn only while its height error shows as at most this
// many pixels.
inline constexpr float TERRAIN_LOD_MAX_ERROR_PIXELS = 1.0f;

// One chunk at one level. Attributes the source mesh lacks stay empty.
struct TerrainPiece {
    std::vector<float> positions;  // x y z per vertex
    std::vector<float> normals;
    std::vector<float> texcoords;
    std::vector<unsigned char> colors;
    std::vector<unsigned short> indices;
    float error = 0.0f;  // largest vertical distance from the full-detail surface
};

struct TerrainChunk {
    int mesh = 0;  // the source mesh, whose material the chunk is drawn with
    BoundingBox box = {};
    int level_count = 0;  // levels built, finest first
    TerrainPiece levels[TERRAIN_LOD_LEVELS];
};

// Cuts `meshes` (CPU arrays as raylib loads them, x and z horizontal, y up)
// into chunks with their levels.
std::vector<TerrainChunk> terrain_lod_build(const Mesh* meshes, int mesh_count);
// The coarsest of `level_count` levels whose error (`errors`, finest first),
// `distance` away from a camera that shows one unit at distance 1 as
// `pixels_per_unit` pixels, stays within TERRAIN_LOD_MAX_ERROR_PIXELS.
int terrain_lod_level(const float* errors, int level_count, float distance, float pixels_per_unit);
