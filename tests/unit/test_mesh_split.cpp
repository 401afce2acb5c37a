/*
 * Tests split_triangles, which cuts a 32-bit triangle index list into MeshPieces. Each piece has
 * its own vertex list of source vertex numbers, and its indices point into that list. rejoined
 * maps every piece back to source numbers, so the tests can check that all valid triangles survive
 * in their order, that each piece keeps within its vertex budget, and that no vertex appears twice
 * in a piece.
 */
#include "mesh_split.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

using Triangle = std::array<uint32_t, 3>;

// The triangles the pieces hold, in the source's vertex numbers.
std::vector<Triangle> rejoined(const std::vector<MeshPiece>& pieces) {
    std::vector<Triangle> triangles;
    for (const MeshPiece& piece : pieces) {
        // t + 2 < size skips any trailing partial triangle.
        for (size_t t = 0; t + 2 < piece.indices.size(); t += 3) {
            triangles.push_back({piece.vertices[piece.indices[t]], piece.vertices[piece.indices[t + 1]],
                                 piece.vertices[piece.indices[t + 2]]});
        }
    }
    return triangles;
}

std::vector<uint32_t> flat(const std::vector<Triangle>& triangles) {
    std::vector<uint32_t> out;
    for (const Triangle& t : triangles) out.insert(out.end(), t.begin(), t.end());
    return out;
}

}  // namespace

TEST(MeshSplit, PiecesKeepEveryTriangleInOrderWithinTheirVertexBudget) {
    // Quads of four vertices of their own, and a strip whose triangles share
    // vertices, both far past 16-bit indices; a small mesh stays whole.
    std::vector<Triangle> quads, strip, small = {{0, 1, 2}, {2, 1, 3}};
    // Every quad uses four vertices of its own, so the 50,000 quads name 200,000 vertices.
    for (uint32_t q = 0; q < 50000; q++) {
        quads.push_back({4 * q, 4 * q + 1, 4 * q + 2});
        quads.push_back({4 * q + 2, 4 * q + 1, 4 * q + 3});
    }
    // Each strip triangle shares two vertices with the next one, giving 149,998 triangles over
    // 150,000 vertices.
    for (uint32_t v = 0; v + 2 < 150000; v++) strip.push_back({v, v + 1, v + 2});
    // Pieces take whole quads: 16,383 quads per piece means 3 × 16,383 = 49,149 quads in three
    // full pieces, and the fourth piece holds the remaining 851.
    struct Case {
        const char* name;
        const std::vector<Triangle>& triangles;
        uint32_t vertex_count;
        size_t pieces;
    } cases[] = {
        {"quads", quads, 200000, 4},  // 16,383 quads (65,532 vertices) a piece
        {"strip", strip, 150000, 3},
        {"small", small, 4, 1},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> indices = flat(c.triangles);
        const std::vector<MeshPiece> pieces = split_triangles(indices.data(), indices.size(), c.vertex_count);
        EXPECT_EQ(pieces.size(), c.pieces) << c.name;
        EXPECT_EQ(rejoined(pieces), c.triangles) << c.name;
        for (const MeshPiece& piece : pieces) {
            EXPECT_LE(piece.vertices.size(), static_cast<size_t>(MESH_PIECE_MAX_VERTICES)) << c.name;
            // The set is only as large as the list when no vertex number repeats.
            EXPECT_EQ(std::set<uint32_t>(piece.vertices.begin(), piece.vertices.end()).size(), piece.vertices.size())
                << c.name << ": a vertex twice in one piece";
        }
    }
}

TEST(MeshSplit, ATriangleNamingAMissingVertexIsLeftOutAndDegenerateOnesCountEachVertexOnce) {
    const std::vector<uint32_t> indices = {0, 1, 2, 1, 1, 9, 2, 2, 2, 3, 1, 0};
    // With vertex_count 4, triangle (1, 1, 9) names vertex 9 and is dropped. The degenerate
    // triangle (2, 2, 2) is kept and adds vertex 2 only once. The last argument is the vertex
    // budget per piece.
    const std::vector<MeshPiece> pieces = split_triangles(indices.data(), indices.size(), 4, 4);
    EXPECT_EQ(rejoined(pieces), (std::vector<Triangle>{{0, 1, 2}, {2, 2, 2}, {3, 1, 0}}));
    ASSERT_EQ(pieces.size(), 1u);  // four vertices fit the budget of four
    // Vertices are listed in the order each one is first used.
    EXPECT_EQ(pieces[0].vertices, (std::vector<uint32_t>{0, 1, 2, 3}));
}
