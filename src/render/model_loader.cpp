#include "model_loader.h"

#include "background.h"
#include "base.h"
#include "cache_dir.h"
#include "content.h"
#include "mesh_split.h"
#include "terrain_lod.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <external/cgltf.h>
#include <raylib.h>
#include <rlgl.h>
#include <string>
#include <sys/stat.h>

namespace {

struct ModelSlot {
    char key[64];
    Model model;
    int loaded;
    BoundingBox bounds;
};

// A model's download, made on a background task; one at a time for each key.
struct Download {
    char key[64];
    Task<bool> task;
};

// A model whose download failed: tried again after the network backoff.
struct Retry {
    char key[64];
    int failures;
    double due;  // window clock
};

// Render thread only. A download's body reaches none of this: it writes the
// cache file and hands its result over inside its task, under the task's lock.
struct ModelLoaderState {
    ModelSlot models[MODEL_SLOT_COUNT];
    Shader untextured = {};  // made with the first model, shared by every slot
    Download downloads[MODEL_SLOT_COUNT];
    Retry retries[MODEL_SLOT_COUNT];
};
ModelLoaderState g_loader;

// raylib's default shader with the texture left out. The models' look is in
// their vertex colours; their materials sample raylib's white texel, which
// multiplies by one yet costs the software renderer a texture fetch for every
// pixel of ground and characters (about a fifth of a heavy frame).
constexpr const char* UNTEXTURED_VERTEX = R"(#version 330
in vec3 vertexPosition;
in vec4 vertexColor;
uniform mat4 mvp;
uniform vec4 colDiffuse;
out vec4 fragColor;
void main() {
    fragColor = vertexColor * colDiffuse;
    gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";
constexpr const char* UNTEXTURED_FRAGMENT = R"(#version 330
in vec4 fragColor;
out vec4 finalColor;
void main() { finalColor = fragColor; }
)";

Shader default_shader() { return Shader{rlGetShaderIdDefault(), rlGetShaderLocsDefault()}; }

// Materials of the default shader over the default texture draw with the
// untextured one: the same picture.
void skip_white_texture(Model& model) {
    Shader& untextured = g_loader.untextured;
    if (untextured.id == 0) untextured = LoadShaderFromMemory(UNTEXTURED_VERTEX, UNTEXTURED_FRAGMENT);
    if (untextured.id == rlGetShaderIdDefault()) return;  // did not build: raylib handed back its own
    for (int m = 0; m < model.materialCount; m++) {
        Material& material = model.materials[m];
        if (material.shader.id == rlGetShaderIdDefault() &&
            material.maps[MATERIAL_MAP_DIFFUSE].texture.id == rlGetTextureIdDefault()) {
            material.shader = untextured;
        }
    }
}

// UnloadModel unloads every material's shader but raylib's own: the shared one
// goes back to the default first.
void unload_model(Model& model) {
    for (int m = 0; m < model.materialCount; m++) {
        if (model.materials[m].shader.id == g_loader.untextured.id) model.materials[m].shader = default_shader();
    }
    UnloadModel(model);
}

int find_loaded(const char* key) {
    for (int i = 0; i < MODEL_SLOT_COUNT; i++) {
        if (g_loader.models[i].loaded && std::strcmp(g_loader.models[i].key, key) == 0) return i;
    }
    return -1;
}

int find_slot(const char* key) {
    if (const int loaded = find_loaded(key); loaded >= 0) return loaded;
    for (int i = 0; i < MODEL_SLOT_COUNT; i++) {
        if (!g_loader.models[i].loaded) return i;
    }
    return -1;
}

// A grey tint: raylib multiplies the model's colours by it.
Color light_tint(float light) {
    const auto v = static_cast<unsigned char>(std::clamp(light, 0.0f, 1.0f) * 255.0f + 0.5f);
    return Color{v, v, v, 255};
}

// The terrain's chunks draw it, and its height grid answers ground queries:
// its meshes give back the GL buffers nothing draws from.
void release_gl_buffers(Model& model) {
    for (int m = 0; m < model.meshCount; m++) {
        Mesh& mesh = model.meshes[m];
        rlUnloadVertexArray(mesh.vaoId);
        mesh.vaoId = 0;
        if (!mesh.vboId) continue;
        // UploadMesh fills the slots up to the indices' for any mesh.
        for (int i = 0; i <= RL_DEFAULT_SHADER_ATTRIB_LOCATION_INDICES; i++) {
            if (mesh.vboId[i] != 0) rlUnloadVertexBuffer(mesh.vboId[i]);
            mesh.vboId[i] = 0;
        }
    }
}

// A parsed glTF owned until the end of the scope; null when it did not parse.
struct ParsedModel {
    cgltf_options options = {};
    cgltf_data* data = nullptr;
    explicit ParsedModel(const char* path) {
        if (cgltf_parse_file(&options, path, &data) != cgltf_result_success) data = nullptr;
    }
    ~ParsedModel() {
        if (data) cgltf_free(data);
    }
    ParsedModel(const ParsedModel&) = delete;
    ParsedModel& operator=(const ParsedModel&) = delete;
};

ModelCounts counts_of(const cgltf_data& data) {
    ModelCounts counts = {static_cast<long long>(data.nodes_count), 0, 0, 0};
    // A node's depth is counted up its parents, no further than one past the
    // limit: a chain of thousands costs no more than that each.
    for (cgltf_size n = 0; n < data.nodes_count; n++) {
        long long depth = 1;
        for (const cgltf_node* p = data.nodes[n].parent; p && depth <= MODEL_MAX_NODE_DEPTH; p = p->parent) depth++;
        counts.depth = std::max(counts.depth, depth);
    }
    for (cgltf_size m = 0; m < data.meshes_count; m++) {
        const cgltf_mesh& mesh = data.meshes[m];
        for (cgltf_size i = 0; i < mesh.primitives_count; i++) {
            const cgltf_primitive& primitive = mesh.primitives[i];
            long long vertices = 0;
            for (cgltf_size a = 0; a < primitive.attributes_count; a++) {
                if (primitive.attributes[a].type == cgltf_attribute_type_position && primitive.attributes[a].data) {
                    vertices = static_cast<long long>(primitive.attributes[a].data->count);
                }
            }
            counts.vertices += vertices;
            counts.triangles += (primitive.indices ? static_cast<long long>(primitive.indices->count) : vertices) / 3;
        }
    }
    return counts;
}

bool self_contained(ParsedModel& parsed, const char* path) {
    cgltf_data* data = parsed.data;
    return data &&
           std::none_of(data->buffers, data->buffers + data->buffers_count,
                        [](const cgltf_buffer& buffer) { return buffer.uri != nullptr; }) &&
           cgltf_load_buffers(&parsed.options, data, path) == cgltf_result_success &&
           cgltf_validate(data) == cgltf_result_success;
}

// Only a whole status-200 answer that parses as a self-contained glTF binary
// enters the cache: an error page kept as a model would fail every later start.
bool download_model(const char* url, const char* cache_path) {
    HttpBuffer body;
    if (!content_fetch(url, nullptr, MODEL_TRANSFER, &body, true).ok()) return false;
    const std::string partial = std::string(cache_path) + ".part";
    bool stored = false;
    if (FilePtr f{std::fopen(partial.c_str(), "wb")}) {
        stored = std::fwrite(body.data, 1, body.length, f.get()) == body.length;
        stored = std::fclose(f.release()) == 0 && stored;  // a failed close loses data too
    }
    http_buffer_free(&body);
    stored = stored && model_file_is_self_contained(partial.c_str()) && std::rename(partial.c_str(), cache_path) == 0;
    if (!stored) std::remove(partial.c_str());
    return stored;
}

Retry* find_retry(const char* key) {
    for (Retry& r : g_loader.retries) {
        if (r.failures > 0 && std::strcmp(r.key, key) == 0) return &r;
    }
    return nullptr;
}

void note_failed_download(const char* key) {
    Retry* r = find_retry(key);
    for (Retry& free_retry : g_loader.retries) {
        if (!r && free_retry.failures == 0) r = &free_retry;
    }
    if (!r) return;
    copy_text(r->key, key);
    r->failures++;
    r->due = GetTime() + backoff_pause(r->failures);
}

Download* find_download(const char* key) {
    for (Download& d : g_loader.downloads) {
        if (d.task.pending() && std::strcmp(d.key, key) == 0) return &d;
    }
    return nullptr;
}

// Where the content server keeps model `key`, below its world folder.
std::string remote_name_of(const char* key) {
    return std::strcmp(key, "terrain") == 0 ? "terrain" : std::string("models/") + key;
}

std::string cache_path_of(const char* key) { return std::string(MODEL_CACHE_DIR) + "/" + key + ".glb"; }

// Whether model `key` waits in a cache folder that may be read.
bool in_cache(const char* key) {
    struct stat st;
    return cache_dir_usable(MODEL_CACHE_DIR) == 0 && stat(cache_path_of(key).c_str(), &st) == 0;
}

std::string url_of(const char* remote_name) {
    return std::string(content_base_url()) + "/world/" + remote_name + ".glb";
}

// Starts the download of `key` into the cache; false when it cannot start.
bool start_download(const char* key, const char* remote_name) {
    const std::string url = url_of(remote_name);
    const std::string cache_path = cache_path_of(key);
    std::printf("[model_loader] descargando %s -> %s\n", url.c_str(), cache_path.c_str());
    Download* free_download = nullptr;
    for (Download& d : g_loader.downloads) {
        if (!d.task.pending()) free_download = &d;
    }
    const bool can_start = cache_dir_usable(MODEL_CACHE_DIR) == 0 && safe_file_name(key) && free_download &&
                           free_download->task.start([url, cache_path] { return download_model(url.c_str(), cache_path.c_str()); });
    if (!can_start) {
        std::fprintf(stderr, "[model_loader] fallo descarga %s\n", url.c_str());
        return false;
    }
    copy_text(free_download->key, key);
    return true;
}

// Loads the cached model into `slot` (render thread: GL); the slot or -1.
int load_from_cache(int slot, const char* key) {
    const std::string cache_path = cache_path_of(key);
    // The limits come first: validating a chain of nested nodes costs more the deeper it goes.
    ParsedModel parsed(cache_path.c_str());
    const std::string exceeded = parsed.data ? model_limit_exceeded(counts_of(*parsed.data)) : "";
    if (!exceeded.empty()) {
        std::fprintf(stderr, "[model_loader] %s rechazado, %s\n",
                     printable_for_log(file_name_part(cache_path.c_str())).c_str(), exceeded.c_str());
        return -1;
    }
    Model model = {};
    if (self_contained(parsed, cache_path.c_str())) model = LoadModel(cache_path.c_str());
    if (model.meshCount <= 0) {
        if (model.meshes || model.materials) UnloadModel(model);
        std::fprintf(stderr, "[model_loader] LoadModel fallo para %s\n", cache_path.c_str());
        return -1;
    }
    mesh_split_wide(&model, *parsed.data);
    skip_white_texture(model);
    ModelSlot& s = g_loader.models[slot];
    copy_text(s.key, key);
    s.model = model;
    s.loaded = 1;
    s.bounds = GetModelBoundingBox(model);
    std::printf("[model_loader] %s cargado (meshes=%d, materials=%d)\n", s.key, model.meshCount, model.materialCount);
    return slot;
}

// The slot of `key` at once when loaded or cached, MODEL_DOWNLOADING while it
// downloads, else -1.
int load_cached_or_download(const char* key, const char* remote_name) {
    const int slot = find_slot(key);
    if (slot < 0) {
        std::fprintf(stderr, "[model_loader] no hay slots libres\n");
        return -1;
    }
    if (g_loader.models[slot].loaded) return slot;
    if (Download* d = find_download(key)) {
        if (!d->task.ready()) return MODEL_DOWNLOADING;
        if (!d->task.take()) {
            std::fprintf(stderr, "[model_loader] fallo descarga %s\n", url_of(remote_name).c_str());
            note_failed_download(key);
            return -1;
        }
        if (Retry* r = find_retry(key)) *r = Retry{};
        return load_from_cache(slot, key);
    }
    if (const Retry* r = find_retry(key); r && GetTime() < r->due) return -1;  // the next try waits
    if (in_cache(key)) return load_from_cache(slot, key);
    return start_download(key, remote_name) ? MODEL_DOWNLOADING : -1;
}

}  // namespace

std::string model_limit_exceeded(const ModelCounts& counts) {
    const struct {
        const char* what;
        long long count;
        long long limit;
    } limits[] = {{"nodos", counts.nodes, MODEL_MAX_NODES},
                  {"nodos en profundidad", counts.depth, MODEL_MAX_NODE_DEPTH},
                  {"vertices", counts.vertices, MODEL_MAX_VERTICES},
                  {"triangulos", counts.triangles, MODEL_MAX_TRIANGLES}};
    for (const auto& l : limits) {
        if (l.count > l.limit) return std::string(l.what) + ": " + std::to_string(l.count) + " > " + std::to_string(l.limit);
    }
    return "";
}

bool model_file_counts(const char* path, ModelCounts* counts) {
    const ParsedModel parsed(path);
    if (!parsed.data) return false;
    *counts = counts_of(*parsed.data);
    return true;
}

bool model_file_is_self_contained(const char* path) {
    ParsedModel parsed(path);
    return self_contained(parsed, path);
}

void model_loader_init() {
    model_loader_unload_all();
    cache_dir_prepare(MODEL_CACHE_DIR);
    std::printf("[model_loader] init OK, cache_dir=%s\n", MODEL_CACHE_DIR);
}

int model_loader_load_terrain() {
    const bool was_loaded = find_loaded("terrain") >= 0;
    const int slot = load_cached_or_download("terrain", "terrain");
    if (slot >= 0 && !was_loaded) {
        release_gl_buffers(g_loader.models[slot].model);
        terrain_lod_prepare(g_loader.models[slot].model);
    }
    return slot;
}

int model_loader_load_player_model(const char* name) {
    return load_cached_or_download(name, remote_name_of(name).c_str());
}

bool model_loader_retrying(const char* key) { return find_retry(key) != nullptr; }

void model_loader_prefetch(const char* key) {
    if (find_loaded(key) >= 0 || find_download(key)) return;
    if (in_cache(key)) return;
    start_download(key, remote_name_of(key).c_str());
}

void model_loader_render_terrain(const Camera3D& camera, float light, int width, int height) {
    const int i = find_loaded("terrain");
    if (i < 0) return;
    terrain_lod_draw(g_loader.models[i].model, camera, light_tint(light), width, height);
}

void model_loader_render_player(const char* key, float x, float y, float z, float yaw_degrees, float light) {
    const int i = find_loaded(key);
    if (i < 0) return;
    DrawModelEx(g_loader.models[i].model, Vector3{x, y, z}, Vector3{0.0f, 1.0f, 0.0f}, yaw_degrees,
                Vector3{1.0f, 1.0f, 1.0f}, light_tint(light));
}

bool model_loader_bounds(const char* key, BoundingBox* bounds) {
    const int i = find_loaded(key);
    if (i < 0) return false;
    *bounds = g_loader.models[i].bounds;
    return true;
}

const HeightGrid* model_loader_terrain_heights() {
    return find_loaded("terrain") >= 0 ? &terrain_lod_heights() : nullptr;
}

BackgroundProgress model_loader_progress(const char* key) {
    const Download* d = find_download(key);
    return d ? d->task.progress() : BackgroundProgress{0, 0};
}

void model_loader_cancel_downloads() {
    for (Download& d : g_loader.downloads) d.task.cancel();
}

void model_loader_unload_all() {
    model_loader_cancel_downloads();
    terrain_lod_release();
    for (ModelSlot& s : g_loader.models) {
        if (s.loaded) unload_model(s.model);
        s = ModelSlot{};
    }
    for (Retry& r : g_loader.retries) r = Retry{};
    Shader& untextured = g_loader.untextured;
    if (untextured.id != 0 && untextured.id != rlGetShaderIdDefault()) UnloadShader(untextured);
    g_loader.untextured = {};
}
