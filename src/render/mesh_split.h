// Meshes too wide for 16-bit indices. raylib keeps a mesh's indices as 16-bit
// numbers and cuts a file's 32-bit indices down to them, which scrambles the
// triangles of a mesh of more than 65,535 vertices. Such a mesh is rebuilt
// from the file's own indices as pieces that 16-bit indices address, each
// drawn as a mesh of its own: every triangle is kept.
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

// Cuts the triangles `indices` (three per triangle, into `vertex_count`
// vertices) into pieces of at most `max_vertices` vertices, in their order. A
// triangle naming a vertex that is not there is left out.
std::vector<MeshPiece> split_triangles(const uint32_t* indices, size_t index_count, uint32_t vertex_count,
                                       int max_vertices = MESH_PIECE_MAX_VERTICES);

// Finds the meshes of `model` (as LoadModel made it from `data`, whose
// buffers are loaded) whose indices were cut down from the file's 32-bit
// ones, and puts pieces made from the file's indices in their place,
// uploaded to GL. Returns how many meshes were replaced.
int mesh_split_wide(Model* model, const cgltf_data& data);
