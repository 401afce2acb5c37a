#include "terrain_lod.h"

#include "camera.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <raymath.h>
#include <rlgl.h>
#include <unordered_map>

namespace {

struct Sphere {
    Vector3 centre;
    float radius;
};

// A chunk in GL buffers: one vertex array over the shared vertex buffers;
// drawing a level binds its index buffer.
struct DrawnChunk {
    int mesh;  // whose material it is drawn with
    BoundingBox box;
    Sphere sphere;  // around the box where the model puts it
    int level_count;
    float error[TERRAIN_LOD_LEVELS];
    int triangles[TERRAIN_LOD_LEVELS];
    unsigned int vertex_array;
    unsigned int vertex_buffers[3];  // positions, texcoords, colours (0 when the mesh has none)
    unsigned int index_buffers[TERRAIN_LOD_LEVELS];
};

struct ShownChunk {
    float distance;
    int chunk;
    int level;
    bool operator<(const ShownChunk& other) const { return distance < other.distance; }
};

struct TerrainLodState {
    std::vector<DrawnChunk> chunks;  // of the prepared terrain, in GL buffers
    HeightGrid heights;              // its surface, sampled for ground queries
    std::vector<ShownChunk> shown;   // the chunks of the frame drawn, kept from frame to frame
};
TerrainLodState g_terrain;

// Side of the cells in which vertices merge, level by level (level 0 keeps
// every vertex).
constexpr float MERGE_CELL[TERRAIN_LOD_LEVELS] = {0.0f, 4.0f, 8.0f, 16.0f};

using Triangle = std::array<int, 3>;

Vector3 vertex_at(const Mesh& mesh, int v) {
    return {mesh.vertices[3 * v], mesh.vertices[3 * v + 1], mesh.vertices[3 * v + 2]};
}

std::vector<Triangle> triangles_of(const Mesh& mesh) {
    std::vector<Triangle> triangles;
    triangles.reserve(static_cast<size_t>(mesh.triangleCount));
    for (int t = 0; t < mesh.triangleCount; t++) {
        Triangle tri;
        for (int k = 0; k < 3; k++) tri[k] = mesh.indices ? mesh.indices[3 * t + k] : 3 * t + k;
        if (std::all_of(tri.begin(), tri.end(), [&](int v) { return v < mesh.vertexCount; })) triangles.push_back(tri);
    }
    return triangles;
}

std::uint64_t edge_key(int a, int b) {
    if (a > b) std::swap(a, b);
    return static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint32_t>(b);
}

std::uint64_t cell_key(float x, float z, float side) {
    const auto cx = static_cast<std::int32_t>(std::floor(x / side));
    const auto cz = static_cast<std::int32_t>(std::floor(z / side));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32 | static_cast<std::uint32_t>(cz);
}

// Vertices that never move: those on the mesh's outline (an edge of a single
// triangle) and those on a chunk's (an edge between triangles of two chunks).
// Neighbouring chunks then meet along the same vertices whatever level each
// is drawn at, and meshes that meet keep meeting.
std::vector<bool> fixed_vertices(const std::vector<Triangle>& triangles, const std::vector<size_t>& chunk_of,
                                 int vertex_count) {
    struct EdgeUse {
        size_t chunk;
        int count;
        bool between_chunks;
    };
    std::unordered_map<std::uint64_t, EdgeUse> edges;
    for (size_t i = 0; i < triangles.size(); i++) {
        const Triangle& t = triangles[i];
        for (int k = 0; k < 3; k++) {
            EdgeUse& use = edges.try_emplace(edge_key(t[k], t[(k + 1) % 3]), EdgeUse{chunk_of[i], 0, false}).first->second;
            use.count++;
            use.between_chunks = use.between_chunks || use.chunk != chunk_of[i];
        }
    }
    std::vector<bool> fixed(static_cast<size_t>(vertex_count), false);
    for (const auto& [key, use] : edges) {
        if (use.count != 1 && !use.between_chunks) continue;
        fixed[key >> 32] = true;
        fixed[key & 0xffffffffu] = true;
    }
    return fixed;
}

// Where each vertex goes with cells of `side`: its cell's vertex nearest the
// lower corner, itself when fixed.
std::vector<int> merge_targets(const Mesh& mesh, const std::vector<bool>& fixed, float side) {
    auto from_corner = [&](int v) {
        const Vector3 p = vertex_at(mesh, v);
        const float dx = p.x - std::floor(p.x / side) * side;
        const float dz = p.z - std::floor(p.z / side) * side;
        return dx * dx + dz * dz;
    };
    std::unordered_map<std::uint64_t, int> nearest;
    for (int v = 0; v < mesh.vertexCount; v++) {
        if (fixed[v]) continue;
        const Vector3 p = vertex_at(mesh, v);
        const auto [it, first] = nearest.try_emplace(cell_key(p.x, p.z, side), v);
        if (!first && from_corner(v) < from_corner(it->second)) it->second = v;
    }
    std::vector<int> target(static_cast<size_t>(mesh.vertexCount));
    for (int v = 0; v < mesh.vertexCount; v++) {
        const Vector3 p = vertex_at(mesh, v);
        target[v] = fixed[v] ? v : nearest.at(cell_key(p.x, p.z, side));
    }
    return target;
}

// The triangles keeping three distinct corners once every vertex moved to its
// target, each once, in their winding.
std::vector<Triangle> merged(const std::vector<Triangle>& triangles, const std::vector<int>& target) {
    std::vector<Triangle> out;
    for (const Triangle& t : triangles) {
        Triangle m = {target[t[0]], target[t[1]], target[t[2]]};
        if (m[0] == m[1] || m[1] == m[2] || m[0] == m[2]) continue;
        std::rotate(m.begin(), std::min_element(m.begin(), m.end()), m.end());
        out.push_back(m);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Height of the coarse surface straight above or below `p`, if a coarse triangle covers it.
bool height_over(const Mesh& mesh, const std::vector<Triangle>& coarse, Vector3 p, float* y) {
    constexpr float EDGE = 1e-4f;
    for (const Triangle& t : coarse) {
        const Vector3 a = vertex_at(mesh, t[0]), b = vertex_at(mesh, t[1]), c = vertex_at(mesh, t[2]);
        const float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        if (std::fabs(d) < 1e-12f) continue;
        const float la = ((b.z - c.z) * (p.x - c.x) + (c.x - b.x) * (p.z - c.z)) / d;
        const float lb = ((c.z - a.z) * (p.x - c.x) + (a.x - c.x) * (p.z - c.z)) / d;
        const float lc = 1.0f - la - lb;
        if (la < -EDGE || lb < -EDGE || lc < -EDGE) continue;
        *y = la * a.y + lb * b.y + lc * c.y;
        return true;
    }
    return false;
}

// Largest vertical distance between the full-detail vertices and the coarse
// surface; a vertex no coarse triangle covers counts its distance to its target.
float height_error(const Mesh& mesh, const std::vector<Triangle>& fine, const std::vector<Triangle>& coarse,
                   const std::vector<int>& target) {
    std::vector<int> vertices;
    for (const Triangle& t : fine) vertices.insert(vertices.end(), t.begin(), t.end());
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    float worst = 0.0f;
    for (int v : vertices) {
        const Vector3 p = vertex_at(mesh, v);
        float y;
        if (!height_over(mesh, coarse, p, &y)) y = vertex_at(mesh, target[v]).y;
        worst = std::max(worst, std::fabs(p.y - y));
    }
    return worst;
}

// Gives `chunk` the vertices of `triangles` it lacks and their level; false
// when the chunk would need more vertices than 16-bit indices reach.
bool add_level(const Mesh& mesh, const std::vector<Triangle>& triangles, std::unordered_map<int, int>* placed,
               TerrainChunk* chunk) {
    TerrainLevel& level = chunk->levels[chunk->level_count];
    for (const Triangle& t : triangles) {
        for (int v : t) {
            const auto [it, first] = placed->try_emplace(v, static_cast<int>(placed->size()));
            if (first) {
                if (it->second > std::numeric_limits<unsigned short>::max()) return false;
                chunk->positions.insert(chunk->positions.end(), mesh.vertices + 3 * v, mesh.vertices + 3 * v + 3);
                if (mesh.texcoords) {
                    chunk->texcoords.insert(chunk->texcoords.end(), mesh.texcoords + 2 * v, mesh.texcoords + 2 * v + 2);
                }
                if (mesh.colors) chunk->colors.insert(chunk->colors.end(), mesh.colors + 4 * v, mesh.colors + 4 * v + 4);
            }
            level.indices.push_back(static_cast<unsigned short>(it->second));
        }
    }
    return true;
}

// A chunk before its pieces are built: its triangles level by level.
struct Draft {
    int level_count;
    std::vector<Triangle> triangles[TERRAIN_LOD_LEVELS];
    float error[TERRAIN_LOD_LEVELS];
};

std::vector<Draft> draft_chunks(const Mesh& mesh) {
    const std::vector<Triangle> triangles = triangles_of(mesh);
    std::vector<size_t> chunk_of(triangles.size());
    std::unordered_map<std::uint64_t, size_t> by_cell;
    std::vector<Draft> drafts;
    for (size_t i = 0; i < triangles.size(); i++) {
        const Triangle& t = triangles[i];
        const Vector3 a = vertex_at(mesh, t[0]), b = vertex_at(mesh, t[1]), c = vertex_at(mesh, t[2]);
        const auto key = cell_key((a.x + b.x + c.x) / 3, (a.z + b.z + c.z) / 3, TERRAIN_CHUNK_SIZE);
        const auto [it, fresh] = by_cell.try_emplace(key, drafts.size());
        if (fresh) drafts.push_back(Draft{1, {}, {}});
        chunk_of[i] = it->second;
        drafts[it->second].triangles[0].push_back(t);
    }
    const std::vector<bool> fixed = fixed_vertices(triangles, chunk_of, mesh.vertexCount);
    for (int level = 1; level < TERRAIN_LOD_LEVELS; level++) {
        const std::vector<int> target = merge_targets(mesh, fixed, MERGE_CELL[level]);
        for (Draft& draft : drafts) {
            if (draft.level_count != level) continue;  // a level was not worth it: none coarser either
            draft.triangles[level] = merged(draft.triangles[0], target);
            // Where triangles share no vertex (every edge on the outline), nothing merges.
            if (draft.triangles[level].empty() || draft.triangles[level].size() >= draft.triangles[level - 1].size()) {
                draft.triangles[level].clear();
                continue;
            }
            draft.error[level] = height_error(mesh, draft.triangles[0], draft.triangles[level], target);
            draft.level_count++;
        }
    }
    return drafts;
}

BoundingBox box_of(const TerrainChunk& chunk) {
    BoundingBox box = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (int level = 0; level < chunk.level_count; level++) {
        for (unsigned short i : chunk.levels[level].indices) {
            const Vector3 p = {chunk.positions[3 * i], chunk.positions[3 * i + 1], chunk.positions[3 * i + 2]};
            box.min = Vector3Min(box.min, p);
            box.max = Vector3Max(box.max, p);
        }
    }
    return box;
}

// The sphere around the box's corners as `transform` places them.
Sphere sphere_around(const BoundingBox& box, const Matrix& transform) {
    const Vector3 centre = Vector3Transform(Vector3Lerp(box.min, box.max, 0.5f), transform);
    float radius = 0.0f;
    for (int corner = 0; corner < 8; corner++) {
        const Vector3 c = {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                           corner & 4 ? box.max.z : box.min.z};
        radius = std::max(radius, Vector3Distance(centre, Vector3Transform(c, transform)));
    }
    return {centre, radius};
}

template <typename T>
unsigned int vertex_buffer(const std::vector<T>& values) {
    if (values.empty()) return 0;
    return rlLoadVertexBuffer(values.data(), static_cast<int>(values.size() * sizeof(T)), false);
}

void attach(unsigned int buffer, int location, int size, int type, bool normalized) {
    if (buffer == 0) return;
    rlEnableVertexBuffer(buffer);
    rlSetVertexAttribute(location, size, type, normalized, 0, 0);
    rlEnableVertexAttribute(location);
}

// `built` in GL buffers, its vertex array wired as UploadMesh wires a mesh's
// for raylib's default shader.
DrawnChunk upload(const TerrainChunk& built, int mesh, const Matrix& transform) {
    DrawnChunk chunk = {mesh, built.box, sphere_around(built.box, transform), built.level_count};
    chunk.vertex_array = rlLoadVertexArray();
    rlEnableVertexArray(chunk.vertex_array);
    chunk.vertex_buffers[0] = vertex_buffer(built.positions);
    chunk.vertex_buffers[1] = vertex_buffer(built.texcoords);
    chunk.vertex_buffers[2] = vertex_buffer(built.colors);
    attach(chunk.vertex_buffers[0], RL_DEFAULT_SHADER_ATTRIB_LOCATION_POSITION, 3, RL_FLOAT, false);
    attach(chunk.vertex_buffers[1], RL_DEFAULT_SHADER_ATTRIB_LOCATION_TEXCOORD, 2, RL_FLOAT, false);
    attach(chunk.vertex_buffers[2], RL_DEFAULT_SHADER_ATTRIB_LOCATION_COLOR, 4, RL_UNSIGNED_BYTE, true);
    if (chunk.vertex_buffers[2] == 0) {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        rlSetVertexAttributeDefault(RL_DEFAULT_SHADER_ATTRIB_LOCATION_COLOR, white, RL_SHADER_ATTRIB_VEC4, 4);
    }
    for (int level = 0; level < built.level_count; level++) {
        const std::vector<unsigned short>& indices = built.levels[level].indices;
        chunk.error[level] = built.levels[level].error;
        chunk.triangles[level] = static_cast<int>(indices.size() / 3);
        chunk.index_buffers[level] =
            rlLoadVertexBufferElement(indices.data(), static_cast<int>(indices.size() * sizeof(unsigned short)), false);
    }
    rlDisableVertexArray();
    rlDisableVertexBuffer();
    return chunk;
}

// What DrawMesh needs of a mesh whose vertex array is set up already: it
// draws `triangleCount` indexed triangles whenever `indices` is set, and the
// indices themselves are in the index buffer the vertex array holds.
Mesh mesh_view(const DrawnChunk& chunk, int level) {
    static unsigned short in_the_index_buffer = 0;
    return Mesh{.triangleCount = chunk.triangles[level], .indices = &in_the_index_buffer, .vaoId = chunk.vertex_array};
}

}  // namespace

// One mesh at a time, so that only one mesh's pieces wait for upload at once.
void terrain_lod_prepare(const Model& model) {
    terrain_lod_release();
    for (int m = 0; m < model.meshCount; m++) {
        for (const TerrainChunk& built : terrain_lod_build(model.meshes[m])) {
            g_terrain.chunks.push_back(upload(built, m, model.transform));
        }
    }
    g_terrain.heights = height_grid_build(model.meshes, model.meshCount, model.transform);
}

int terrain_lod_draw(const Model& model, const Camera3D& camera, Color tint, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float pixels_per_unit = static_cast<float>(height) / (2.0f * std::tan(camera.fovy * DEG2RAD / 2.0f));
    const Vector3 eye = Vector3Transform(camera.position, MatrixInvert(model.transform));
    // Only the chunks the view can show, nearest first: the depth test then
    // turns away the pixels of hills behind hills before they are shaded.
    g_terrain.shown.clear();
    for (int c = 0; c < static_cast<int>(g_terrain.chunks.size()); c++) {
        const DrawnChunk& chunk = g_terrain.chunks[c];
        if (chunk.mesh >= model.meshCount) continue;
        if (!sphere_in_view(camera, aspect, chunk.sphere.centre, chunk.sphere.radius)) continue;
        const float distance = Vector3Length(Vector3Subtract(eye, Vector3Clamp(eye, chunk.box.min, chunk.box.max)));
        const int level = terrain_lod_level(chunk.error, chunk.level_count, distance, pixels_per_unit);
        g_terrain.shown.push_back({distance, c, level});
    }
    std::sort(g_terrain.shown.begin(), g_terrain.shown.end());
    int triangles = 0;
    BeginMode3D(camera);
    // As DrawModel does.
    for (const ShownChunk& shown : g_terrain.shown) {
        const DrawnChunk& chunk = g_terrain.chunks[shown.chunk];
        Material& material = model.materials[model.meshMaterial[chunk.mesh]];
        const Color colour = material.maps[MATERIAL_MAP_DIFFUSE].color;
        material.maps[MATERIAL_MAP_DIFFUSE].color = {
            static_cast<unsigned char>(colour.r * tint.r / 255), static_cast<unsigned char>(colour.g * tint.g / 255),
            static_cast<unsigned char>(colour.b * tint.b / 255), static_cast<unsigned char>(colour.a * tint.a / 255)};
        rlEnableVertexArray(chunk.vertex_array);
        rlEnableVertexBufferElement(chunk.index_buffers[shown.level]);
        DrawMesh(mesh_view(chunk, shown.level), material, model.transform);
        material.maps[MATERIAL_MAP_DIFFUSE].color = colour;
        triangles += chunk.triangles[shown.level];
    }
    EndMode3D();
    return triangles;
}

void terrain_lod_release() {
    for (DrawnChunk& chunk : g_terrain.chunks) {
        rlUnloadVertexArray(chunk.vertex_array);
        for (unsigned int buffer : chunk.vertex_buffers) {
            if (buffer != 0) rlUnloadVertexBuffer(buffer);
        }
        for (int level = 0; level < chunk.level_count; level++) rlUnloadVertexBuffer(chunk.index_buffers[level]);
    }
    g_terrain.chunks.clear();
    g_terrain.heights = HeightGrid{};
}

const HeightGrid& terrain_lod_heights() { return g_terrain.heights; }

std::vector<TerrainChunk> terrain_lod_build(const Mesh& mesh) {
    std::vector<Draft> drafts;
    if (mesh.vertices && mesh.vertexCount > 0) drafts = draft_chunks(mesh);
    std::vector<TerrainChunk> chunks;
    chunks.reserve(drafts.size());
    for (const Draft& d : drafts) {
        TerrainChunk chunk;
        std::unordered_map<int, int> placed;
        for (int level = 0; level < d.level_count; level++) {
            if (!add_level(mesh, d.triangles[level], &placed, &chunk)) {
                chunk.levels[level] = TerrainLevel{};
                break;
            }
            chunk.levels[level].error = d.error[level];
            chunk.level_count++;
        }
        if (chunk.level_count == 0) continue;
        // A level left out may have added vertices that no level uses: they
        // stay, but the box is that of the levels kept.
        chunk.box = box_of(chunk);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

int terrain_lod_level(const float* errors, int level_count, float distance, float pixels_per_unit) {
    int level = 0;
    for (int l = 1; l < level_count; l++) {
        if (errors[l] * pixels_per_unit <= TERRAIN_LOD_MAX_ERROR_PIXELS * distance) level = l;
    }
    return level;
}
