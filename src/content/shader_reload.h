// Shader hot reload: a background poller downloads the two sources of a
// program the content server's manifest changed; the render thread's poll
// builds them. A pair that builds replaces the running program on probation
// and enters the cache only once its frames kept their pace (a first-pass pair
// start-up already runs is cached at once). A failed one keeps the running
// program, also at later start-ups: the cache holds only whole pairs that
// passed.
#pragma once

#include "shaders.h"

inline constexpr int SHADER_RELOAD_CAPACITY = 8;
// Largest server shader source taken (the client's own are under 2 KiB).
inline constexpr long long SHADER_SOURCE_LIMIT = 64 * 1024;

// Registers a program under `name` (its manifest key) and its sources' file
// name parts (render thread, before shader_reload_init); slot and callback
// argument must stay valid until shader_reload_stop returns. A full registry
// or an unusable file name is logged and left out. A program start-up built
// from the cache goes on probation with the game's first frame; if it fails,
// its cached files are deleted and the local pair takes its place.
void shader_register(const char* name, const char* vertex_path, const char* fragment_path, GLuint* program_slot,
                     ShaderRefreshFn refresh, void* arg);
// Starts the poller (render thread): 0 started or already running, -1 when the
// thread could not be created.
int shader_reload_init();
// Builds marked pairs and watches those on probation (render thread, once per
// game frame). A pair is swapped in refresh callback first, then the slot; the
// program it replaced is deleted once it passed.
void shader_reload_poll();
// The share of the window's side, centred, this frame may draw (render
// thread): below 1 for the first frames of a pair just swapped in (the rest of
// the window keeps its last picture), else 1.
float shader_reload_frame_side();
// The game's frames start again (new session, reconnect): the time before is
// no frame of a pair on probation.
void shader_reload_frames_resume();
// Stops the poller promptly, waits for it and drops pairs never built (render
// thread, at exit).
void shader_reload_stop();
