// Full-screen loading images from the content server. The module's downloader
// thread fetches the manifest, then each image, and decodes it; the render
// thread's poll uploads what arrived, so no frame waits on network or decoder.
#pragma once

inline constexpr int LOADING_SCREEN_CAPACITY = 32;
// Largest image side: shown at 1344 x 768, a larger image would only cost
// memory and decoding time.
inline constexpr int LOADING_SCREEN_MAX_SIDE = 4096;

struct LoadingScreen {
    char filename[128];
    int phase;
    int ready;                // fetched and uploaded
    unsigned int texture_id;  // 0: not usable
};

// Starts the downloader (render thread, once); always 0.
int loading_screens_init();
// Uploads the image the downloader handed over, if any (render thread, per
// frame); never transfers nor decodes. One whose header is no readable PNG or
// JPEG, with a side over LOADING_SCREEN_MAX_SIDE, or a JPEG cut short is
// refused.
void loading_screens_poll();
// Ends the downloader promptly and waits for it (render thread, at exit);
// textures stay.
void loading_screens_stop();
// 1 when the phase has a usable screen.
int loading_screens_ready(int phase);
int loading_screens_count(int phase);
// Usable screens over listed screens of the phase; 0 when none is listed.
float loading_screens_progress(int phase);
// Texture of the index-th usable screen of the phase, a random one for an
// index out of range (-1); 0 for none.
unsigned int loading_screens_get(int phase, unsigned int index);
// No screen is shown again (render thread): every texture is let go, none is
// usable any more, and images that arrive later are decoded as a check only.
void loading_screens_let_go();

// --- Internal, for tests -------------------------------------------------------
// Reads a manifest's "screens" into the table (as the downloader does); the count.
int loading_screens_parse_manifest(const char* text);
// The listed entries, in order.
int loading_screens_entries(LoadingScreen* out, int capacity);
// 1 while the downloader has steps left.
int loading_screens_downloading();
// Stops the downloader and forgets everything, as at program start (textures are unloaded).
void loading_screens_reset();
