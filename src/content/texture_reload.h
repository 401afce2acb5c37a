// Texture hot reload: a background poller downloads the PNGs the content
// server's manifest changed into the cache; the render thread's poll
// re-specifies the running textures in place, so every user of a name sees the
// new image.
#pragma once

#include <GL/gl.h>

inline constexpr int TEXTURE_RELOAD_CAPACITY = 16;
inline constexpr const char* TEXTURE_CACHE_DIR = "/tmp/quillmere_textures";

// Registers the texture named at `texture_slot` under `source_path`'s file
// name part (render thread, before texture_reload_init); a full registry or a
// path without a usable file name is logged and left out.
void texture_register(const char* source_path, GLuint* texture_slot);
// Starts the poller (render thread): 0 started or already running, -1 when the
// thread could not be created.
int texture_reload_init();
// Uploads every image the poller decoded (render thread, once per frame); a
// file that does not decode, or is larger than a texture may be, keeps the old
// image.
void texture_reload_poll();
// Stops the poller promptly and waits for it (render thread, at exit).
void texture_reload_stop();
// Uploads so far (render thread): a change tells readers of texture pixels
// that an image was replaced in place.
unsigned texture_reload_count();
