// Full-screen loading images from the content server, fetched progressively:
// every poll makes at most one transfer. Render thread only (polls upload textures).
#pragma once

inline constexpr int LOADING_SCREEN_CAPACITY = 32;

struct LoadingScreen {
    char filename[128];
    int phase;
    int ready;                // fetched and uploaded
    unsigned int texture_id;  // 0: not usable
};

// Arms the downloader (once); always 0.
int loading_screens_init();
// One download step: the manifest first, then one image per call.
void loading_screens_poll();
// No further downloads.
void loading_screens_stop();
// 1 when the phase has a usable screen.
int loading_screens_ready(int phase);
int loading_screens_count(int phase);
// Usable screens over listed screens of the phase; 0 when none is listed.
float loading_screens_progress(int phase);
// Texture of the index-th usable screen of the phase; an index out of range
// (such as -1) picks one at random; 0 when the phase has none.
unsigned int loading_screens_get(int phase, unsigned int index);

// --- Internal, for tests -------------------------------------------------------
// Reads a manifest's "screens" into the table (as the first poll does); the count.
int loading_screens_parse_manifest(const char* text);
// The listed entries, in order.
int loading_screens_entries(LoadingScreen* out, int capacity);
// Forgets everything, as at program start (textures are unloaded).
void loading_screens_reset();
