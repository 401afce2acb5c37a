// Shader hot reload: a background poller watches the content server's shader
// manifest, downloads a changed program's two sources beside the shader cache
// and marks the program; the render thread's per-frame poll compiles and links
// them. A pair that builds replaces the running program on probation, and
// only a pair whose frames kept their pace enters the cache (a first-pass
// pair start-up already runs is cached at once). A failed replacement keeps
// the running program, also at every later start-up: the cache only ever
// holds whole pairs that built and passed.
#pragma once

#include "shaders.h"

inline constexpr int SHADER_RELOAD_CAPACITY = 8;
// Largest server shader source taken (the client's own are under 2 KiB).
inline constexpr long long SHADER_SOURCE_LIMIT = 64 * 1024;

// Registers a program under `name` (its manifest key) with the file name parts
// of its two source paths (render thread, before shader_reload_init). The
// slot and the callback argument must stay valid until shader_reload_stop has
// returned. A full registry or an unusable file name is logged and left out.
// A program start-up built from the cache goes on probation with the game's
// first frame: if it fails, its cached files are deleted and the local pair
// takes its place.
void shader_register(const char* name, const char* vertex_path, const char* fragment_path, GLuint* program_slot,
                     ShaderRefreshFn refresh, void* arg);
// Starts the poller (render thread): 0 started or already running, -1 when
// the thread could not be created.
int shader_reload_init();
// Builds every marked pair and watches the pairs on probation (render thread,
// once per frame of the game). A pair is swapped in refresh callback first,
// then the slot; the program it replaced is deleted once it passed.
void shader_reload_poll();
// The share of the window's side, centred, that this frame may draw: below 1
// for the first frames of a pair just swapped in (the rest of the window keeps
// its last picture), 1 otherwise (render thread).
float shader_reload_frame_side();
// The game's frames start (again, after a new session or a reconnect): the
// time before is no frame of a pair on probation.
void shader_reload_frames_resume();
// Stops the poller promptly, waits for it and drops pairs that were never
// built (render thread, at exit).
void shader_reload_stop();
