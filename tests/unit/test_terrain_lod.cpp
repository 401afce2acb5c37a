#include "terrain_lod.h"

#include "height_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

float flat(float, float) { return 48.4f; }
float hills(float x, float z) { return 48.4f + 6.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f); }

Vector3 position(const TerrainChunk& chunk, int i) {
    return {chunk.positions[3 * i], chunk.positions[3 * i + 1], chunk.positions[3 * i + 2]};
}

// Twice the area a triangle covers seen from above; positive when it faces up.
float upward_area(Vector3 a, Vector3 b, Vector3 c) {
    return (c.x - a.x) * (b.z - a.z) - (b.x - a.x) * (c.z - a.z);
}

// Edges used by one triangle of a level: its outline, as point pairs.
std::set<std::pair<std::pair<float, float>, std::pair<float, float>>> outline(const TerrainChunk& chunk, int level) {
    std::map<std::pair<std::pair<float, float>, std::pair<float, float>>, int> uses;
    const std::vector<unsigned short>& indices = chunk.levels[level].indices;
    for (size_t t = 0; t < indices.size(); t += 3) {
        for (int k = 0; k < 3; k++) {
            const Vector3 a = position(chunk, indices[t + k]);
            const Vector3 b = position(chunk, indices[t + (k + 1) % 3]);
            const std::pair<float, float> pa = {a.x, a.z}, pb = {b.x, b.z};
            uses[{std::min(pa, pb), std::max(pa, pb)}]++;
        }
    }
    std::set<std::pair<std::pair<float, float>, std::pair<float, float>>> edges;
    for (const auto& [edge, n] : uses) {
        if (n == 1) edges.insert(edge);
    }
    return edges;
}

}  // namespace

// Every level of every chunk covers exactly the chunk's square, each triangle
// facing up as the ground did, with fewer triangles the coarser the level.
TEST(TerrainLod, EveryLevelCoversItsChunkFacingUpWithFewerTriangles) {
    for (const auto& [what, height] : {std::make_pair("flat", flat), std::make_pair("hills", hills)}) {
        const HeightField grid(32, 2.0f, -32.0f, -32.0f, height);
        const std::vector<TerrainChunk> chunks = terrain_lod_build(grid.mesh);
        ASSERT_EQ(chunks.size(), 4u) << what;
        for (const TerrainChunk& chunk : chunks) {
            ASSERT_EQ(chunk.level_count, TERRAIN_LOD_LEVELS) << what;
            EXPECT_FLOAT_EQ(chunk.box.max.x - chunk.box.min.x, TERRAIN_CHUNK_SIZE) << what;
            EXPECT_EQ(chunk.colors.size(), chunk.positions.size() / 3 * 4) << what;
            size_t previous = chunk.levels[0].indices.size() + 1;
            for (const TerrainLevel& level : chunk.levels) {
                const std::vector<unsigned short>& indices = level.indices;
                float area = 0.0f;
                for (size_t t = 0; t < indices.size(); t += 3) {
                    const float a = upward_area(position(chunk, indices[t]), position(chunk, indices[t + 1]),
                                                position(chunk, indices[t + 2]));
                    EXPECT_GT(a, 0.0f) << what;
                    area += a / 2.0f;
                }
                EXPECT_NEAR(area, TERRAIN_CHUNK_SIZE * TERRAIN_CHUNK_SIZE, 1e-2f) << what;
                EXPECT_LT(indices.size(), previous) << what;
                previous = indices.size();
            }
        }
    }
}

// Neighbours meet along the same points at any pair of levels: no crack
// opens where a near chunk at full detail meets a far one drawn coarse.
TEST(TerrainLod, ChunksKeepTheirOutlineAtEveryLevel) {
    const HeightField grid(32, 2.0f, -32.0f, -32.0f, hills);
    for (const TerrainChunk& chunk : terrain_lod_build(grid.mesh)) {
        const auto full = outline(chunk, 0);
        EXPECT_EQ(full.size(), 4u * 16u);
        for (int level = 1; level < chunk.level_count; level++) EXPECT_EQ(outline(chunk, level), full);
    }
}

// Two meshes side by side (as the terrain's tiles are) meet along the same
// points at every level too, though their seam lies inside one chunk square.
TEST(TerrainLod, MeshesThatMeetKeepMeetingAtEveryLevel) {
    const HeightField left(10, 2.0f, -16.0f, 0.0f, hills), right(10, 2.0f, 4.0f, 0.0f, hills);
    std::set<float> seam_by_mesh[2][TERRAIN_LOD_LEVELS];
    for (int m = 0; m < 2; m++) {
        for (const TerrainChunk& chunk : terrain_lod_build(m == 0 ? left.mesh : right.mesh)) {
            for (int level = 0; level < chunk.level_count; level++) {
                for (const auto& [a, b] : outline(chunk, level)) {
                    if (a.first == 4.0f && b.first == 4.0f) {
                        seam_by_mesh[m][level].insert(a.second);
                        seam_by_mesh[m][level].insert(b.second);
                    }
                }
            }
        }
    }
    for (int level = 0; level < TERRAIN_LOD_LEVELS; level++) {
        EXPECT_EQ(seam_by_mesh[0][level].size(), 11u) << level;
        EXPECT_EQ(seam_by_mesh[0][level], seam_by_mesh[1][level]) << level;
    }
}

// A level's error is how far its surface strays from the full detail: none
// on flat ground, and on hills at least the gap at a vertex it dropped.
TEST(TerrainLod, ErrorIsTheLargestHeightTheCoarseSurfaceMisses) {
    const HeightField plain(16, 2.0f, 0.0f, 0.0f, flat);
    for (const TerrainChunk& chunk : terrain_lod_build(plain.mesh)) {
        for (const TerrainLevel& level : chunk.levels) EXPECT_NEAR(level.error, 0.0f, 1e-4f);
    }
    // One spike in the middle of the square: every coarse level drops it.
    const HeightField spike(16, 2.0f, 0.0f, 0.0f, [](float x, float z) { return x == 14.0f && z == 14.0f ? 3.0f : 0.0f; });
    const std::vector<TerrainChunk> chunks = terrain_lod_build(spike.mesh);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].levels[0].error, 0.0f);
    for (int level = 1; level < chunks[0].level_count; level++) EXPECT_FLOAT_EQ(chunks[0].levels[level].error, 3.0f);
}

// Triangles that share no vertex (flat shading) keep every edge as outline:
// nothing would merge, so no coarser level is built.
TEST(TerrainLod, TrianglesSharingNoVertexKeepOnlyTheirFullLevel) {
    const HeightField grid(16, 2.0f, 0.0f, 0.0f, hills);
    std::vector<float> separate;
    for (unsigned short i : grid.indices) separate.insert(separate.end(), &grid.vertices[3 * i], &grid.vertices[3 * i + 3]);
    Mesh mesh = {};
    mesh.vertexCount = static_cast<int>(separate.size() / 3);
    mesh.triangleCount = mesh.vertexCount / 3;
    mesh.vertices = separate.data();
    const std::vector<TerrainChunk> chunks = terrain_lod_build(mesh);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].level_count, 1);
    EXPECT_EQ(chunks[0].levels[0].indices.size(), grid.indices.size());
    EXPECT_TRUE(chunks[0].colors.empty());
}

TEST(TerrainLod, PicksTheCoarsestLevelWhoseErrorStaysWithinTheLimit) {
    const float errors[TERRAIN_LOD_LEVELS] = {0.0f, 0.1f, 0.5f, 2.0f};
    const float pixels_per_unit = 665.0f;
    // Where level `l`'s error shows as exactly the limit.
    auto reach = [&](int l) { return errors[l] * pixels_per_unit / TERRAIN_LOD_MAX_ERROR_PIXELS; };
    struct Case {
        float distance;
        int level;
    } cases[] = {{0.0f, 0},           {reach(1) * 0.99f, 0}, {reach(1), 1},         {reach(2) * 0.99f, 1},
                 {reach(2) * 1.01f, 2}, {reach(3) * 0.99f, 2}, {reach(3) * 1.01f, 3}, {reach(3) * 10.0f, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(terrain_lod_level(errors, TERRAIN_LOD_LEVELS, c.distance, pixels_per_unit), c.level) << c.distance;
    }
    EXPECT_EQ(terrain_lod_level(errors, 2, reach(3) * 10.0f, pixels_per_unit), 1);  // only the levels built
    // A level that misses nothing is good at any distance.
    const float exact[TERRAIN_LOD_LEVELS] = {0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(terrain_lod_level(exact, TERRAIN_LOD_LEVELS, 0.0f, pixels_per_unit), 3);
}
