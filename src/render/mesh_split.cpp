/*
 * Rebuilds raylib meshes whose 32-bit glTF indices were truncated to 16 bits. wide_primitives
 * collects the full indices of each 32-bit primitive too large for one piece. source_of matches
 * each loaded mesh to one of them by counts and by every kept index equalling the original's low
 * 16 bits. split_triangles cuts the triangles into pieces, and piece_mesh copies and uploads each.
 * mesh_split_wide then swaps the model's mesh and material arrays for the combined list.
 */
#include "mesh_split.h"

#include <algorithm>
#include <cstring>
#include <external/cgltf.h>

namespace {

// The file's indices of one primitive that raylib cut to 16 bits.
struct WideIndices {
    uint32_t vertex_count;
    std::vector<uint32_t> indices;
};

// The first position accessor with data gives the primitive's vertex count; 0 when there is none.
uint32_t position_count(const cgltf_primitive& primitive) {
    for (cgltf_size a = 0; a < primitive.attributes_count; a++) {
        const cgltf_attribute& attribute = primitive.attributes[a];
        if (attribute.type == cgltf_attribute_type_position && attribute.data) {
            return static_cast<uint32_t>(attribute.data->count);
        }
    }
    return 0;
}

std::vector<WideIndices> wide_primitives(const cgltf_data& data) {
    std::vector<WideIndices> wide;
    for (cgltf_size m = 0; m < data.meshes_count; m++) {
        for (cgltf_size p = 0; p < data.meshes[m].primitives_count; p++) {
            const cgltf_primitive& primitive = data.meshes[m].primitives[p];
            const uint32_t vertices = position_count(primitive);
            // Only 32-bit indexed primitives with more vertices than one piece holds were damaged
            // by the cut; smaller ones still fit in 16 bits.
            if (!primitive.indices || primitive.indices->component_type != cgltf_component_type_r_32u ||
                vertices <= MESH_PIECE_MAX_VERTICES) {
                continue;
            }
            WideIndices found{vertices, std::vector<uint32_t>(primitive.indices->count)};
            for (cgltf_size k = 0; k < primitive.indices->count; k++) {
                found.indices[k] = static_cast<uint32_t>(cgltf_accessor_read_index(primitive.indices, k));
            }
            wide.push_back(std::move(found));
        }
    }
    return wide;
}

// The file's indices that `mesh` holds cut to 16 bits, or null.
const WideIndices* source_of(const Mesh& mesh, const std::vector<WideIndices>& wide) {
    if (!mesh.indices) return nullptr;
    for (const WideIndices& w : wide) {
        // Vertex and index counts are checked first, so the full comparison runs only on likely
        // matches.
        if (w.vertex_count != static_cast<uint32_t>(mesh.vertexCount) ||
            w.indices.size() != static_cast<size_t>(mesh.triangleCount) * 3) {
            continue;
        }
        // A kept index matches when it equals the original's low 16 bits: 70000 was kept as 4464.
        const auto cut = [](uint32_t index, unsigned short kept) { return kept == (index & 0xFFFFu); };
        if (std::equal(w.indices.begin(), w.indices.end(), mesh.indices, cut)) return &w;
    }
    return nullptr;
}

// The values of `components` per vertex of `source`, for the piece's vertices; null when there are none.
template <typename T>
T* gather(const T* source, int components, const std::vector<uint32_t>& vertices) {
    if (!source) return nullptr;
    // Allocated with raylib's MemAlloc, so the piece's arrays are released like any raylib mesh's.
    auto* out = static_cast<T*>(MemAlloc(static_cast<unsigned int>(vertices.size() * components * sizeof(T))));
    for (size_t v = 0; v < vertices.size(); v++) {
        std::memcpy(out + v * components, source + static_cast<size_t>(vertices[v]) * components, components * sizeof(T));
    }
    return out;
}

Mesh piece_mesh(const Mesh& source, const MeshPiece& piece) {
    Mesh mesh = {};
    mesh.vertexCount = static_cast<int>(piece.vertices.size());
    mesh.triangleCount = static_cast<int>(piece.indices.size() / 3);
    mesh.vertices = gather(source.vertices, 3, piece.vertices);
    mesh.texcoords = gather(source.texcoords, 2, piece.vertices);
    mesh.texcoords2 = gather(source.texcoords2, 2, piece.vertices);
    mesh.normals = gather(source.normals, 3, piece.vertices);
    mesh.tangents = gather(source.tangents, 4, piece.vertices);
    mesh.colors = gather(source.colors, 4, piece.vertices);
    mesh.boneCount = source.boneCount;
    mesh.boneIndices = gather(source.boneIndices, 4, piece.vertices);
    mesh.boneWeights = gather(source.boneWeights, 4, piece.vertices);
    mesh.animVertices = gather(source.animVertices, 3, piece.vertices);
    mesh.animNormals = gather(source.animNormals, 3, piece.vertices);
    mesh.indices = static_cast<unsigned short*>(MemAlloc(static_cast<unsigned int>(piece.indices.size() * sizeof(unsigned short))));
    std::copy(piece.indices.begin(), piece.indices.end(), mesh.indices);
    UploadMesh(&mesh, false);
    return mesh;
}

}  // namespace

std::vector<MeshPiece> split_triangles(const uint32_t* indices, size_t index_count, uint32_t vertex_count,
                                       int max_vertices) {
    std::vector<MeshPiece> pieces;
    // Each source vertex's place in the piece being filled, valid while
    // `in_piece` names that piece.
    std::vector<uint32_t> place(vertex_count);
    // -1 matches no piece, so every vertex starts unplaced; tagging by piece avoids clearing
    // `place` for each new piece.
    std::vector<int> in_piece(vertex_count, -1);
    const auto piece_index = [&] { return static_cast<int>(pieces.size()) - 1; };
    // One or two trailing indices that do not make a full triangle are ignored.
    for (size_t t = 0; t + 2 < index_count; t += 3) {
        const uint32_t* triangle = indices + t;
        if (std::any_of(triangle, triangle + 3, [&](uint32_t v) { return v >= vertex_count; })) continue;
        int fresh = 0;
        for (int k = 0; k < 3; k++) {
            // A vertex repeated within the triangle counts once: (5, 5, 9) entering an empty piece
            // brings 2 fresh vertices.
            const bool seen_before = std::find(triangle, triangle + k, triangle[k]) != triangle + k;
            if (!seen_before && (pieces.empty() || in_piece[triangle[k]] != piece_index())) fresh++;
        }
        // A piece holding 65534 vertices cannot take a triangle with 2 fresh ones (65536 > 65535),
        // so a new piece opens; vertices shared with the old piece are copied into both.
        if (pieces.empty() || pieces.back().vertices.size() + fresh > static_cast<size_t>(max_vertices)) {
            pieces.emplace_back();
        }
        MeshPiece& piece = pieces.back();
        for (int k = 0; k < 3; k++) {
            const uint32_t v = triangle[k];
            // In a just-opened piece no vertex carries its index yet, so all three are added.
            if (in_piece[v] != piece_index()) {
                in_piece[v] = piece_index();
                place[v] = static_cast<uint32_t>(piece.vertices.size());
                piece.vertices.push_back(v);
            }
            // Places stay below max_vertices, so with the default limit they fit in 16 bits.
            piece.indices.push_back(static_cast<unsigned short>(place[v]));
        }
    }
    return pieces;
}

int mesh_split_wide(Model* model, const cgltf_data& data) {
    const std::vector<WideIndices> wide = wide_primitives(data);
    if (wide.empty()) return 0;
    std::vector<Mesh> meshes;
    std::vector<int> materials;
    int replaced = 0;
    for (int m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        const WideIndices* source = source_of(mesh, wide);
        if (!source) {
            // A mesh left as it is moves over by value, keeping its arrays and GL buffers.
            meshes.push_back(mesh);
            materials.push_back(model->meshMaterial[m]);
            continue;
        }
        // Pieces come from the file's full indices, never from the mesh's cut ones; each keeps the
        // mesh's material.
        for (const MeshPiece& piece : split_triangles(source->indices.data(), source->indices.size(), source->vertex_count)) {
            meshes.push_back(piece_mesh(mesh, piece));
            materials.push_back(model->meshMaterial[m]);
        }
        // Unloading must follow the pieces, since piece_mesh copies from this mesh's vertex
        // arrays.
        UnloadMesh(mesh);
        replaced++;
    }
    // When no mesh matched, the model keeps its arrays and the copies gathered above are just
    // dropped.
    if (replaced == 0) return 0;
    MemFree(model->meshes);
    MemFree(model->meshMaterial);
    model->meshCount = static_cast<int>(meshes.size());
    model->meshes = static_cast<Mesh*>(MemAlloc(static_cast<unsigned int>(meshes.size() * sizeof(Mesh))));
    model->meshMaterial = static_cast<int*>(MemAlloc(static_cast<unsigned int>(materials.size() * sizeof(int))));
    std::copy(meshes.begin(), meshes.end(), model->meshes);
    std::copy(materials.begin(), materials.end(), model->meshMaterial);
    return replaced;
}
