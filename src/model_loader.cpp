/*
 * Loads glTF binary models into a fixed table of named slots and draws them. A model missing from
 * the cache directory is first downloaded from the content server, checked, and then stored. The
 * terrain is also split by terrain_lod_build into chunks with several levels of detail, which are
 * uploaded to GL buffers. Each frame, terrain rendering culls the chunks by bounding sphere, picks
 * a level from distance and draws the nearest first. Ground height ray-casts straight down against
 * the terrain's meshes. model_loader_init empties the table; a load call for a key that is already
 * loaded returns its slot.
 */
#include "model_loader.h"

#include "base.h"
#include "content.h"
#include "raylib_compat.h"
#include "terrain_lod.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <external/cgltf.h>
#include <raylib.h>
#include <raymath.h>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

struct Sphere {
    Vector3 centre;
    float radius;
};

// The sphere around the box's corners as `transform` places them.
Sphere sphere_around(const BoundingBox& box, const Matrix& transform) {
    // The centre is the transformed box centre and the radius is the farthest transformed corner,
    // so the sphere holds the box under rotation or scale: a unit box under identity gives centre
    // (0.5, 0.5, 0.5) and radius of about 0.866.
    const Vector3 centre = Vector3Transform(Vector3Lerp(box.min, box.max, 0.5f), transform);
    float radius = 0.0f;
    for (int corner = 0; corner < 8; corner++) {
        // Bits 0, 1 and 2 of `corner` choose max or min on x, y and z; corner 5 (binary 101) is
        // (max.x, min.y, max.z).
        const Vector3 c = {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                           corner & 4 ? box.max.z : box.min.z};
        radius = std::max(radius, Vector3Distance(centre, Vector3Transform(c, transform)));
    }
    return {centre, radius};
}

// A slot is free while `loaded` is 0; its key means something only while it is loaded.
struct ModelSlot {
    char key[64];
    Model model;
    int loaded;
    // Boxes in the mesh's own coordinates, built at load, that let ground_height skip a mesh
    // before testing its triangles.
    std::vector<BoundingBox> mesh_bounds;  // one per mesh, for ray queries
};

// The terrain as drawn: its chunks, each uploaded at its levels of detail.
struct DrawnChunk {
    // Index into the model's meshes; it picks the material through meshMaterial.
    int mesh;  // whose material it is drawn with
    BoundingBox box;
    // The sphere is in world space (the model transform applied) and is used for culling; `box`
    // stays in model space and is used for distance.
    Sphere sphere;
    int level_count;
    // Each level's error, weighed against distance by terrain_lod_level.
    float error[TERRAIN_LOD_LEVELS];
    Mesh levels[TERRAIN_LOD_LEVELS];
};

// A chunk that passed culling this frame, with its chosen level; operator< lets std::sort order
// the chunks nearest first.
struct ShownChunk {
    float distance;
    int chunk;
    int level;
    bool operator<(const ShownChunk& other) const { return distance < other.distance; }
};

ModelSlot g_models[MODEL_SLOT_COUNT];
std::vector<DrawnChunk> g_terrain_chunks;
// Cleared rather than rebuilt each frame, so its storage is reused once it has grown.
std::vector<ShownChunk> g_terrain_order;  // kept from frame to frame

// Returns the loaded slot holding `key`, otherwise the first free slot, otherwise -1; callers must
// tell the first two cases apart by `loaded`.
int find_slot(const char* key) {
    for (int i = 0; i < MODEL_SLOT_COUNT; i++) {
        if (g_models[i].loaded && std::strcmp(g_models[i].key, key) == 0) return i;
    }
    for (int i = 0; i < MODEL_SLOT_COUNT; i++) {
        if (!g_models[i].loaded) return i;
    }
    return -1;
}

int find_loaded(const char* key) {
    int i = find_slot(key);
    return i >= 0 && g_models[i].loaded && std::strcmp(g_models[i].key, key) == 0 ? i : -1;
}

// A grey tint: raylib multiplies the model's colours by it.
Color light_tint(float light) {
    const float l = light < 0.0f ? 0.0f : light > 1.0f ? 1.0f : light;
    // The + 0.5 rounds: a light of 0.5 gives 128.
    const auto v = static_cast<unsigned char>(l * 255.0f + 0.5f);
    return Color{v, v, v, 255};
}

template <typename T>
T* raylib_copy(const std::vector<T>& values) {
    // An empty vector gives null, which leaves that vertex attribute absent from the mesh.
    if (values.empty()) return nullptr;
    // Allocated with MemAlloc so that raylib's MemFree and UnloadMesh can release it.
    auto* copy = static_cast<T*>(MemAlloc(static_cast<unsigned int>(values.size() * sizeof(T))));
    std::memcpy(copy, values.data(), values.size() * sizeof(T));
    return copy;
}

// The piece in GL buffers. Drawing reads no CPU array again but the indices
// (DrawMesh draws indexed only while it has them), so the others go.
Mesh upload_piece(const TerrainPiece& piece) {
    Mesh mesh = {};
    // Three floats per position and three indices per triangle.
    mesh.vertexCount = static_cast<int>(piece.positions.size() / 3);
    mesh.triangleCount = static_cast<int>(piece.indices.size() / 3);
    mesh.vertices = raylib_copy(piece.positions);
    mesh.normals = raylib_copy(piece.normals);
    mesh.texcoords = raylib_copy(piece.texcoords);
    mesh.colors = raylib_copy(piece.colors);
    mesh.indices = raylib_copy(piece.indices);
    UploadMesh(&mesh, false);
    for (void* array : {static_cast<void*>(mesh.vertices), static_cast<void*>(mesh.normals),
                        static_cast<void*>(mesh.texcoords), static_cast<void*>(mesh.colors)}) {
        MemFree(array);
    }
    // Nulled after freeing so that UnloadMesh does not free them a second time; only the indices
    // stay on the CPU.
    mesh.vertices = mesh.normals = mesh.texcoords = nullptr;
    mesh.colors = nullptr;
    return mesh;
}

void release_terrain_chunks() {
    for (DrawnChunk& chunk : g_terrain_chunks) {
        // level_count bounds the loop, so the level slots that were never filled are not touched.
        for (int level = 0; level < chunk.level_count; level++) UnloadMesh(chunk.levels[level]);
    }
    g_terrain_chunks.clear();
}

void prepare_terrain_chunks(const ModelSlot& terrain) {
    // Releases earlier chunks so that building again does not leave their GL buffers behind.
    release_terrain_chunks();
    for (TerrainChunk& built : terrain_lod_build(terrain.model.meshes, terrain.model.meshCount)) {
        // Aggregate order: mesh, box, sphere, level_count; error and levels are filled by the loop
        // below.
        DrawnChunk chunk = {built.mesh, built.box, sphere_around(built.box, terrain.model.transform), built.level_count};
        for (int level = 0; level < built.level_count; level++) {
            chunk.error[level] = built.levels[level].error;
            chunk.levels[level] = upload_piece(built.levels[level]);
        }
        g_terrain_chunks.push_back(chunk);
    }
}

// Distance from `p` to the nearest point of `box`.
float distance_to_box(Vector3 p, const BoundingBox& box) {
    // Clamping p into the box gives the nearest point: p (5, 0, 0) and box [0, 1]^3 clamp to (1,
    // 0, 0), a distance of 4; a point inside the box gives 0.
    return Vector3Length(Vector3Subtract(p, Vector3Clamp(p, box.min, box.max)));
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Only a whole status-200 answer that parses as a self-contained glTF binary
// enters the cache: an error page kept as a model would fail every later start.
bool download_model(const char* url, const char* cache_path) {
    HttpBuffer body;
    if (!content_fetch(url, nullptr, MODEL_TRANSFER, &body, true).ok()) return false;
    // Written under a ".part" name and renamed only once checked, so the cache name only ever
    // holds a file that passed the check.
    const std::string partial = std::string(cache_path) + ".part";
    bool stored = false;
    if (FilePtr f{std::fopen(partial.c_str(), "wb")}) {
        stored = std::fwrite(body.data, 1, body.length, f.get()) == body.length;
        stored = std::fclose(f.release()) == 0 && stored;  // a failed close loses data too
    }
    http_buffer_free(&body);
    // The && chain checks the file only if it was written, and renames it only if it passed the
    // check.
    stored = stored && model_file_is_self_contained(partial.c_str()) && std::rename(partial.c_str(), cache_path) == 0;
    if (!stored) std::remove(partial.c_str());
    return stored;
}

int load_cached_or_download(const char* key, const char* remote_name) {
    const int slot = find_slot(key);
    if (slot < 0) {
        std::fprintf(stderr, "[model_loader] no hay slots libres\n");
        return -1;
    }
    // A key that is already loaded returns its slot with no download and no reload.
    if (g_models[slot].loaded) return slot;

    char cache_path[512];
    std::snprintf(cache_path, sizeof cache_path, "%s/%s.glb", MODEL_CACHE_DIR, key);
    // A cache that cannot be used still logs the download line below, then fails before any
    // transfer.
    const bool cache_usable = cache_dir_usable(MODEL_CACHE_DIR) == 0;
    if (!cache_usable || !file_exists(cache_path)) {
        char url[1024];
        std::snprintf(url, sizeof url, "%s/world/%s.glb", content_base_url(), remote_name);
        std::printf("[model_loader] descargando %s -> %s\n", url, cache_path);
        // The key becomes part of the cache path, so it must pass safe_file_name before anything
        // is stored under it.
        if (!cache_usable || !safe_file_name(key) || !download_model(url, cache_path)) {
            std::fprintf(stderr, "[model_loader] fallo descarga %s\n", url);
            return -1;
        }
    }
    Model model = {};
    // A cached file is checked again before LoadModel; one that fails leaves `model` zeroed, so
    // meshCount 0 takes the failure path.
    if (model_file_is_self_contained(cache_path)) model = LoadModel(cache_path);
    if (model.meshCount <= 0) {
        // LoadModel may return arrays alongside a meshCount of 0; UnloadModel runs only when
        // something was allocated.
        if (model.meshes || model.materials) UnloadModel(model);
        std::fprintf(stderr, "[model_loader] LoadModel fallo para %s\n", cache_path);
        return -1;
    }
    ModelSlot& s = g_models[slot];
    // The key is cut to 63 characters so it fits the slot.
    std::snprintf(s.key, sizeof s.key, "%s", key);
    s.model = model;
    s.loaded = 1;
    s.mesh_bounds.clear();
    for (int m = 0; m < model.meshCount; m++) s.mesh_bounds.push_back(GetMeshBoundingBox(model.meshes[m]));
    std::printf("[model_loader] %s cargado (meshes=%d, materials=%d)\n", s.key, model.meshCount, model.materialCount);
    return slot;
}

}  // namespace

// True only when the file parses, names no external buffer URI, loads its buffers and passes
// cgltf_validate; the parsed data is freed on every path after a successful parse.
bool model_file_is_self_contained(const char* path) {
    cgltf_options options = {};
    cgltf_data* data = nullptr;
    if (cgltf_parse_file(&options, path, &data) != cgltf_result_success) return false;
    bool self_contained = std::none_of(data->buffers, data->buffers + data->buffers_count,
                                       [](const cgltf_buffer& buffer) { return buffer.uri != nullptr; });
    // Loading the buffers also confirms that the binary data each buffer needs is actually present
    // in the file.
    if (self_contained && cgltf_load_buffers(&options, data, path) != cgltf_result_success) self_contained = false;
    if (self_contained && cgltf_validate(data) != cgltf_result_success) self_contained = false;
    cgltf_free(data);
    return self_contained;
}

void model_loader_init() {
    // Unloading first means a second call leaves an empty table rather than stale slots.
    model_loader_unload_all();
    cache_dir_prepare(MODEL_CACHE_DIR);
    std::printf("[model_loader] init OK, cache_dir=%s\n", MODEL_CACHE_DIR);
}

int model_loader_load_terrain() {
    // Checked before loading, so the chunks are built only on the call that first loads the
    // terrain.
    const bool was_loaded = find_loaded("terrain") >= 0;
    const int slot = load_cached_or_download("terrain", "terrain");
    if (slot >= 0 && !was_loaded) prepare_terrain_chunks(g_models[slot]);
    return slot;
}

int model_loader_load_player_model(const char* name) {
    char remote[128];
    // The cache uses the bare name, and the URL adds "models/": "knight" is fetched from
    // <base>/world/models/knight.glb and cached as knight.glb.
    std::snprintf(remote, sizeof remote, "models/%s", name);
    return load_cached_or_download(name, remote);
}

void model_loader_render_terrain(float px, float py, float pz, float tx, float ty, float tz, float light, int width,
                                 int height) {
    const int i = find_loaded("terrain");
    // A zero height or width would divide by zero when computing aspect.
    if (i < 0 || width <= 0 || height <= 0) return;
    const ModelSlot& terrain = g_models[i];
    const Camera3D camera = perspective_camera(Vector3{px, py, pz}, Vector3{tx, ty, tz}, 60.0f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Pixels per world unit at distance 1: a height of 720 and a 60 degree field give 720 / (2 ×
    // tan 30°), about 623.5.
    const float pixels_per_unit = static_cast<float>(height) / (2.0f * std::tan(camera.fovy * DEG2RAD / 2.0f));
    // The eye is moved into model space because the chunk boxes are in model space.
    const Vector3 eye = Vector3Transform(camera.position, MatrixInvert(terrain.model.transform));
    const Color tint = light_tint(light);
    // Only the chunks the view can show, nearest first: the depth test then
    // turns away the pixels of hills behind hills before they are shaded.
    std::vector<ShownChunk>& shown = g_terrain_order;
    shown.clear();
    for (int c = 0; c < static_cast<int>(g_terrain_chunks.size()); c++) {
        const DrawnChunk& chunk = g_terrain_chunks[c];
        if (!sphere_in_view(camera, aspect, chunk.sphere.centre, chunk.sphere.radius)) continue;
        const float distance = distance_to_box(eye, chunk.box);
        shown.push_back({distance, c, terrain_lod_level(chunk.error, chunk.level_count, distance, pixels_per_unit)});
    }
    std::sort(shown.begin(), shown.end());
    BeginMode3D(camera);
    // As DrawModel does.
    for (const ShownChunk& s : shown) {
        const DrawnChunk& chunk = g_terrain_chunks[s.chunk];
        // A reference to the stored material: its colour is tinted for this draw and restored
        // afterwards, so the tints do not build up across chunks or frames.
        Material& material = terrain.model.materials[terrain.model.meshMaterial[chunk.mesh]];
        const Color colour = material.maps[MATERIAL_MAP_DIFFUSE].color;
        // Each channel is scaled by the tint over 255: a colour of 200 with a tint of 128 gives
        // 200 × 128 / 255 = 100.
        material.maps[MATERIAL_MAP_DIFFUSE].color = {
            static_cast<unsigned char>(colour.r * tint.r / 255), static_cast<unsigned char>(colour.g * tint.g / 255),
            static_cast<unsigned char>(colour.b * tint.b / 255), static_cast<unsigned char>(colour.a * tint.a / 255)};
        DrawMesh(chunk.levels[s.level], material, terrain.model.transform);
        material.maps[MATERIAL_MAP_DIFFUSE].color = colour;
    }
    EndMode3D();
}

void model_loader_render_player(const char* key, float x, float y, float z, float yaw_degrees, float light) {
    const int i = find_loaded(key);
    if (i < 0) return;
    // Turns the model about the Y axis by yaw_degrees at scale 1; the tint multiplies the model's
    // colours.
    DrawModelEx(g_models[i].model, Vector3{x, y, z}, Vector3{0.0f, 1.0f, 0.0f}, yaw_degrees, Vector3{1.0f, 1.0f, 1.0f},
                light_tint(light));
}

bool model_loader_ground_height(float x, float z, float* ground_y) {
    const int i = find_loaded("terrain");
    if (i < 0) return false;
    const ModelSlot& terrain = g_models[i];
    // Straight down from far above: the first surface hit is the ground.
    const Ray down = {Vector3{x, 1.0e4f, z}, Vector3{0.0f, -1.0f, 0.0f}};
    bool found = false;
    float best_distance = 0.0f;
    for (int m = 0; m < terrain.model.meshCount; m++) {
        // The box test is cheap and skips a mesh before the per-triangle collision test.
        if (!GetRayCollisionBox(down, terrain.mesh_bounds[m]).hit) continue;
        const RayCollision hit = GetRayCollisionMesh(down, terrain.model.meshes[m], terrain.model.transform);
        // The ray points down, so the smallest distance is the highest surface below y = 10000.
        if (hit.hit && (!found || hit.distance < best_distance)) {
            found = true;
            best_distance = hit.distance;
            *ground_y = hit.point.y;
        }
    }
    // When no mesh is hit, *ground_y is left as it was.
    return found;
}

void model_loader_unload_all() {
    release_terrain_chunks();
    for (ModelSlot& s : g_models) {
        if (s.loaded) UnloadModel(s.model);
        // Resetting the slot clears its key, loaded flag and mesh bounds together, so the slot
        // reads as free.
        s = ModelSlot{};
    }
}
