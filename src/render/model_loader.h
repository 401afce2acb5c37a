// The world's glTF models (terrain, characters): fetched once from the content
// server on background tasks, cached on disk, loaded into four slots and
// drawn, untextured where the look is in the vertex colours alone. Render
// thread; only the downloads run elsewhere.
#pragma once

#include "background.h"
#include "height_grid.h"

#include <raylib.h>
#include <string>

inline constexpr const char* MODEL_CACHE_DIR = "/tmp/quillmere_models";
inline constexpr int MODEL_SLOT_COUNT = 4;
// What a load answers while the model's download runs.
inline constexpr int MODEL_DOWNLOADING = -2;

// Empties the slots and prepares the cache folder.
void model_loader_init();
// Slot of "terrain", -1 when it cannot be fetched or loaded, MODEL_DOWNLOADING
// while it downloads: the first call starts the download, later calls look
// whether it is over and then load it.
int model_loader_load_terrain();
// The same for the character model `name`.
int model_loader_load_player_model(const char* name);
// Whether the download of model `key` failed and is tried again: its loads
// answer -1 until the network backoff's next try, which they then start.
bool model_loader_retrying(const char* key);
// Downloads `key` ("terrain" or a character's) unless it is loaded, cached or
// on its way, so that its load later finds it on disk; that load tells of a
// failure.
void model_loader_prefetch(const char* key);
// How far the download of model `key` has come (zeros when none runs).
BackgroundProgress model_loader_progress(const char* key);
void model_loader_cancel_downloads();
// Chunk by chunk as terrain_lod_draw draws them, colours scaled by `light` (0
// black, 1 as modelled); nothing when not loaded.
void model_loader_render_terrain(const Camera3D& camera, float light, int width, int height);
// Inside the caller's 3-D mode, turned `yaw_degrees` about the vertical, lit
// as the terrain; nothing if not loaded.
void model_loader_render_player(const char* key, float x, float y, float z, float yaw_degrees, float light);
// The bounds of a loaded model as its file places it; false when not loaded.
bool model_loader_bounds(const char* key, BoundingBox* bounds);
// The loaded terrain's surface heights; null when no terrain is loaded.
const HeightGrid* model_loader_terrain_heights();
// Unloads every slot (at exit, and between tests).
void model_loader_unload_all();

// Whether a .glb file parses, is valid and carries all its data (no external buffers).
bool model_file_is_self_contained(const char* path);

// A chain of nested nodes or a mesh beyond these costs every frame the model
// is drawn in.
inline constexpr int MODEL_MAX_NODE_DEPTH = 64;
inline constexpr int MODEL_MAX_NODES = 4096;
inline constexpr long long MODEL_MAX_VERTICES = 1000000;
inline constexpr long long MODEL_MAX_TRIANGLES = 1000000;

struct ModelCounts {
    long long nodes;
    long long depth;  // nodes on the longest chain from a root
    long long vertices;
    long long triangles;
};
// The first limit passed, as the log reads it ("nodos en profundidad: 20000 >
// 64"); empty when none is.
std::string model_limit_exceeded(const ModelCounts& counts);
// The counts of a model file; false when it does not parse.
bool model_file_counts(const char* path, ModelCounts* counts);
