// Full-screen loading images from the content server. A downloader thread of
// the module's own fetches the manifest and then the images one at a time and
// decodes them; the render thread's poll uploads an image that has arrived, so
// no frame ever waits on the network or a decoder.
#pragma once

inline constexpr int LOADING_SCREEN_CAPACITY = 32;
// Largest side of a loading-screen image: shown at 1344 x 768, a larger one
// would only cost memory and decoding time.
inline constexpr int LOADING_SCREEN_MAX_SIDE = 4096;

struct LoadingScreen {
    char filename[128];
    int phase;
    int ready;                // fetched and uploaded
    unsigned int texture_id;  // 0: not usable
};

// Starts the downloader (render thread, once); always 0.
int loading_screens_init();
// Uploads the image the downloader decoded and handed over, if any (render
// thread, once per frame); never transfers nor decodes. An image whose header
// is not a readable PNG or JPEG, or with a side over LOADING_SCREEN_MAX_SIDE,
// is never decoded, and a JPEG cut short is refused.
void loading_screens_poll();
// Ends the downloader promptly and waits for it (render thread, at exit);
// textures stay.
void loading_screens_stop();
// 1 when the phase has a usable screen.
int loading_screens_ready(int phase);
int loading_screens_count(int phase);
// Usable screens over listed screens of the phase; 0 when none is listed.
float loading_screens_progress(int phase);
// Texture of the index-th usable screen of the phase; an index out of range
// (such as -1) picks one at random; 0 when the phase has none.
unsigned int loading_screens_get(int phase, unsigned int index);
// No screen is shown again (render thread): every texture is let go, no
// screen is usable any more, and images that arrive later are decoded as a
// check only.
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
