// Shader hot reload: a background poller watches the content server's shader
// manifest, downloads a changed program's two sources beside the shader cache
// and marks the program; the render thread's per-frame poll compiles and links
// them, and only a pair that builds enters the cache and, past the first pass,
// replaces the running program. A failed replacement keeps the running
// program, also at every later start-up: the cache only ever holds whole pairs
// that built.
#pragma once

#include "shaders.h"

inline constexpr int SHADER_RELOAD_CAPACITY = 8;

// Registers a program under `name` (its manifest key) with the file name parts
// of its two source paths (render thread, before shader_reload_init). The
// slot and the callback argument must stay valid until shader_reload_stop has
// returned. A full registry or an unusable file name is logged and left out.
void shader_register(const char* name, const char* vertex_path, const char* fragment_path, GLuint* program_slot,
                     ShaderRefreshFn refresh, void* arg);
// Starts the poller (render thread): 0 started or already running, -1 when
// the thread could not be created.
int shader_reload_init();
// Builds every marked pair; one that links enters the cache and, unless it
// came with the first pass, is swapped in: refresh callback first, then the
// slot, then the old program is deleted (render thread, once per frame).
void shader_reload_poll();
// Stops the poller promptly, waits for it and drops pairs that were never
// built (render thread, at exit).
void shader_reload_stop();

// ---- Internal: exposed for the tests ----------------------------------

struct ShaderReloadEntry {
    char name[32];           // program name and manifest key
    char vertex_file[64];
    char fragment_file[64];
    GLuint* program_slot;
    ShaderRefreshFn refresh;
    void* refresh_arg;
    char version[64];        // last version whose two files arrived; empty at first
    int pending;             // downloaded sources wait for the render thread
    char vertex_cache_path[256];
    char fragment_cache_path[256];
    int initial;             // the pending pair came with the first pass: built and cached, not swapped in
};

// A downloaded pair waits for the render thread under its cache paths with this suffix.
inline constexpr const char* SHADER_PENDING_SUFFIX = ".pending";

// Runs one pass of the poller on the calling thread (the poller must not run).
void shader_reload_poll_once();
// Cache folder for registrations made afterwards; null restores the default.
void shader_reload_set_cache_dir(const char* dir);
// Empties the registry and restores the start-up state (poller stopped).
void shader_reload_reset();
// Copies entry `index`; false when there is no such entry.
bool shader_reload_entry(int index, ShaderReloadEntry* out);
