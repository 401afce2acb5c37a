// Texture hot reload: a background poller watches the content server's
// texture manifest, downloads changed PNGs into the texture cache and marks
// them; the render thread's per-frame poll re-specifies the running textures
// in place, so every user of a texture name sees the new image.
#pragma once

#include <GL/gl.h>

inline constexpr int TEXTURE_RELOAD_CAPACITY = 16;
inline constexpr const char* TEXTURE_CACHE_DIR = "/tmp/quillmere_textures";

// Registers the texture whose name lives at `texture_slot` under the file name
// part of `source_path` (render thread, before texture_reload_init). A full
// registry or a path without a usable file name is logged and left out.
void texture_register(const char* source_path, GLuint* texture_slot);
// Starts the poller (render thread): 0 started or already running, -1 when
// the thread could not be created.
int texture_reload_init();
// Uploads every image the poller downloaded and decoded into its texture
// (render thread, once per frame). A file that does not decode, or is larger
// than a texture may be, keeps the old image.
void texture_reload_poll();
// Stops the poller promptly and waits for it (render thread, at exit).
void texture_reload_stop();
// Images texture_reload_poll has uploaded so far (render thread): a change
// tells readers of texture pixels that an image was replaced in place.
unsigned texture_reload_count();
