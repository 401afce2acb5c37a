// The texture hot reload's registry and single pass, for its own source and the tests.
#pragma once

#include "texture_reload.h"

struct TextureReloadEntry {
    char source_path[128];
    char file[64];          // manifest key and download name
    GLuint* texture_slot;
    char version[64];       // last version downloaded completely; empty at first
    int pending;            // a downloaded image waits for the render thread
    char cache_path[256];
};

// Runs one pass of the poller on the calling thread (the poller must not run).
void texture_reload_poll_once();
// Cache folder for registrations made afterwards; null restores the default.
void texture_reload_set_cache_dir(const char* dir);
// Empties the registry and restores the start-up state (poller stopped).
void texture_reload_reset();
// Copies entry `index`; false when there is no such entry.
bool texture_reload_entry(int index, TextureReloadEntry* out);
