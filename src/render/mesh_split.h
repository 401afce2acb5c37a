// Meshes too wide for 16-bit indices: raylib cuts a file's 32-bit indices to
// 16 bits, scrambling any mesh of over 65,535 vertices, so such a mesh is
// rebuilt from the file's own indices as pieces that 16-bit indices address,
// each drawn as a mesh of its own: every triangle is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <raylib.h>
#include <vector>

struct cgltf_data;

inline constexpr int MESH_PIECE_MAX_VERTICES = 65535;

// Triangles over a piece's own vertices.
struct MeshPiece {
    std::vector<uint32_t> vertices;        // the source vertex of each of the piece's vertices
    std::vector<unsigned short> indices;   // three per triangle, into `vertices`
};

// Three `indices` a triangle, into `vertex_count` vertices, cut in order into
// pieces of at most `max_vertices` vertices; a triangle naming a vertex that
// is not there is left out.
std::vector<MeshPiece> split_triangles(const uint32_t* indices, size_t index_count, uint32_t vertex_count,
                                       int max_vertices = MESH_PIECE_MAX_VERTICES);

// Replaces the meshes whose indices LoadModel cut down (from `data`, its
// buffers loaded) with pieces made from the file's indices, uploaded to GL;
// returns how many meshes were replaced.
int mesh_split_wide(Model* model, const cgltf_data& data);
