#include "loading_screen.h"

#include "base.h"
#include "content.h"
#include "image_headers.h"
#include "json_scan.h"
#include "png_images.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <raylib.h>
#include <rlgl.h>
#include <string>
#include <string_view>

namespace {

constexpr const char* MANIFEST_PATH = "/api/loading_screens/manifest";
constexpr const char* IMAGE_PATH = "/api/loading_screens/";
constexpr KeyScan KEYS = {128, "\t\n "};
// How often the downloader looks whether the render thread is done with the image it handed over.
constexpr auto HANDOVER_STEP = std::chrono::milliseconds(20);
// The body runs the whole sequence once and later runs find nothing left: the
// period only spaces idle wake-ups.
constexpr auto IDLE_PERIOD = std::chrono::hours(1);

std::mutex g_mtx;
LoadingScreen g_screens[LOADING_SCREEN_CAPACITY];
int g_screen_count = 0;
int g_initialized = 0;                   // render thread only
std::atomic<int> g_download_pending{0};  // 1 while the downloader has steps left
int g_download_step = 0;                 // downloader only: 0 manifest next, k >= 1 entry k - 1 next
// An image as the downloader decoded it: the pixels, or the line for standard
// error when it was refused.
struct Decoded {
    Image image;
    char failure[64];  // empty when decoded
    size_t length;     // bytes downloaded
};

// The decoded image waiting for the render thread and its entry (-1: none);
// guarded by g_mtx.
int g_arrived = -1;
Decoded g_arrived_image = {};
Poller g_poller;

// An entry's members end at its first '}': those after a nested object are not read.
void read_entry(JsonSpan object, LoadingScreen* entry) {
    *entry = LoadingScreen{};
    const JsonSpan members = {object.begin, json_find(object, '}') + 1};
    read_string_value(KEYS.value(members, "filename"), entry->filename, sizeof entry->filename, true);
    read_number_value(KEYS.value(members, "phase"), &entry->phase);
}

// False when the manifest did not arrive or lists no "screens": nothing more to download.
bool download_manifest() {
    g_download_step = 1;
    const std::string url = std::string(content_base_url()) + MANIFEST_PATH;
    HttpBuffer answer;
    if (!content_fetch(url.c_str(), nullptr, LOADING_MANIFEST_TRANSFER, &answer, true).ok()) {
        std::fprintf(stderr, "[loading_screens] FALLÓ manifest desde %s\n", url.c_str());
        return false;
    }
    const int count = loading_screens_parse_manifest(answer.data);
    http_buffer_free(&answer);
    if (count < 0) return false;
    std::printf("[loading_screens] manifest OK, %d pantallas\n", count);
    return true;
}

// A whole JPEG has an end-of-image marker after its last scan; a file cut
// short decodes partly grey.
bool jpeg_complete(const unsigned char* bytes, size_t length) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), length);
    const size_t last_scan = data.rfind("\xFF\xDA");
    return last_scan != std::string_view::npos && data.find("\xFF\xD9", last_scan) != std::string_view::npos;
}

bool is_jpeg(const unsigned char* bytes, size_t length) { return length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

// On the downloader's thread: a large picture's decode would hold a frame for
// seconds.
Decoded decode(const HttpBuffer& downloaded) {
    Decoded decoded = {};
    decoded.length = downloaded.length;
    const auto* bytes = reinterpret_cast<const unsigned char*>(downloaded.data);
    const size_t length = downloaded.length;
    unsigned int width = 0, height = 0;
    if (length > INT_MAX || !image_header_size(bytes, length, &width, &height)) {
        copy_text(decoded.failure, "FAIL LoadImageFromMemory\n");
    } else if (!image_size_fits(width, height, LOADING_SCREEN_MAX_SIDE)) {
        std::snprintf(decoded.failure, sizeof decoded.failure, "FAIL imagen demasiado grande (%ux%u)\n", width, height);
    } else if (is_jpeg(bytes, length) && !jpeg_complete(bytes, length)) {
        copy_text(decoded.failure, "FAIL imagen incompleta\n");
    } else {
        decoded.image = LoadImageFromMemory(".jpg", bytes, static_cast<int>(length));
        if (decoded.image.data == nullptr) copy_text(decoded.failure, "FAIL LoadImageFromMemory\n");
    }
    return decoded;
}

// A name from the manifest is one path segment of the request, whatever it holds.
std::string image_url(const char* filename) {
    return std::string(content_base_url()) + IMAGE_PATH + form_encode(filename);
}

bool image_waiting() { return under_lock(g_mtx, [] { return g_arrived >= 0; }); }

// Waits until the render thread is done with the image, so that its result
// line comes before the next download.
void hand_over(int index, const Decoded& decoded) {
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        g_arrived = index;
        g_arrived_image = decoded;
    }
    while (image_waiting()) {
        if (!g_poller.sleep_for(HANDOVER_STEP)) return;
    }
}

// The start of an image's line, the rest following on standard error on a
// failure; written only once the outcome is known, so that no other line lands
// after it while a transfer or a decode runs.
void log_image_start(const char* filename) {
    std::printf("[loading_screens] descargando %s... ", printable_for_log(filename).c_str());
    std::fflush(stdout);
}

void download_image(int index) {
    g_download_step = index + 2;
    char filename[128];
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (g_screens[index].ready) return;
        std::memcpy(filename, g_screens[index].filename, sizeof filename);
    }
    HttpBuffer bytes;
    if (!content_fetch(image_url(filename).c_str(), nullptr, LOADING_IMAGE_TRANSFER, &bytes, true).ok()) {
        log_image_start(filename);
        std::fprintf(stderr, "FAIL descarga\n");
        return;
    }
    const Decoded decoded = decode(bytes);
    http_buffer_free(&bytes);
    hand_over(index, decoded);
}

// The downloader's body: the manifest, then every image in table order.
void download_all() {
    if (!g_download_pending.load()) return;
    if (g_download_step == 0 && !download_manifest()) {
        g_download_pending = 0;
        return;
    }
    while (g_poller.running()) {
        if (g_download_step > under_lock(g_mtx, [] { return g_screen_count; })) {
            g_download_pending = 0;
            std::printf("[loading_screens] descarga completa\n");
            return;
        }
        download_image(g_download_step - 1);
    }
}

// Set once no screen is shown again: the textures (4 MiB each) are let go.
bool g_textures_let_go = false;

// `for_good` also keeps images that arrive later from becoming textures.
void unload_textures(bool for_good) {
    g_textures_let_go = for_good;
    std::lock_guard<std::mutex> lock(g_mtx);
    for (int i = 0; i < g_screen_count; i++) {
        if (g_screens[i].texture_id != 0) rlUnloadTexture(g_screens[i].texture_id);
        g_screens[i].texture_id = 0;
    }
}

// Render thread; 0, with nothing uploaded, when the textures were let go or
// this context cannot hold the picture.
unsigned int upload(const Image& image) {
    if (g_textures_let_go || !image_size_fits(image.width, image.height, texture_max_side())) return 0;
    return LoadTextureFromImage(image).id;
}

void release_arrived() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_arrived = -1;
    if (g_arrived_image.image.data) UnloadImage(g_arrived_image.image);
    g_arrived_image = Decoded{};
}

// The screens of `phase` listed, or only the usable ones (called with g_mtx held).
int count_screens(int phase, bool usable_only) {
    return static_cast<int>(std::count_if(g_screens, g_screens + g_screen_count, [&](const LoadingScreen& screen) {
        return screen.phase == phase && (!usable_only || screen.texture_id != 0);
    }));
}

}  // namespace

int loading_screens_parse_manifest(const char* text) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int count = 0;
    const bool listed = json_each_object(KEYS.value(text, "screens"), [&](JsonSpan object) {
        read_entry(object, &g_screens[count++]);
        return count < LOADING_SCREEN_CAPACITY;
    });
    if (!listed) return -1;
    g_screen_count = count;
    return count;
}

int loading_screens_init() {
    if (g_initialized) return 0;
    g_download_pending = 1;
    g_download_step = 0;
    g_initialized = 1;
    content_base_url();  // reads the setting here, so no thread is first to read it
    std::printf("[loading_screens] init() ok, descarga progresiva activada\n");
    if (!g_poller.start(download_all, IDLE_PERIOD)) {
        std::fprintf(stderr, "[loading_screens] no pudo crear thread\n");
        g_download_pending = 0;
    }
    return 0;
}

void loading_screens_poll() {
    int index;
    Decoded arrived;
    char filename[128];
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (g_arrived < 0) return;
        index = g_arrived;
        arrived = g_arrived_image;
        copy_text(filename, g_screens[index].filename);
    }
    // The image stays put until the slot is cleared below: the downloader
    // waits for that and does not touch it.
    const bool decoded = arrived.failure[0] == '\0';
    const unsigned int texture_id = decoded ? upload(arrived.image) : 0;
    if (decoded) {
        std::printf("[loading_screens] descargando %s... OK (tex_id=%u, %zu bytes)\n", printable_for_log(filename).c_str(),
                    texture_id, arrived.length);
    } else {
        log_image_start(filename);
        std::fputs(arrived.failure, stderr);
    }
    if (decoded) {
        std::lock_guard<std::mutex> lock(g_mtx);
        g_screens[index].ready = 1;
        g_screens[index].texture_id = texture_id;
    }
    release_arrived();
}

void loading_screens_stop() {
    g_poller.stop();
    g_download_pending = 0;
    release_arrived();
}

int loading_screens_count(int phase) { return under_lock(g_mtx, [&] { return count_screens(phase, true); }); }

int loading_screens_ready(int phase) { return loading_screens_count(phase) > 0 ? 1 : 0; }

float loading_screens_progress(int phase) {
    std::lock_guard<std::mutex> lock(g_mtx);
    const int listed = count_screens(phase, false);
    return listed == 0 ? 0.0f : static_cast<float>(count_screens(phase, true)) / static_cast<float>(listed);
}

unsigned int loading_screens_get(int phase, unsigned int index) {
    std::lock_guard<std::mutex> lock(g_mtx);
    unsigned int usable[LOADING_SCREEN_CAPACITY];
    unsigned int count = 0;
    for (int i = 0; i < g_screen_count; i++) {
        if (g_screens[i].phase == phase && g_screens[i].texture_id != 0) usable[count++] = g_screens[i].texture_id;
    }
    if (count == 0) return 0;
    if (index >= count) index = static_cast<unsigned>(std::rand()) % count;  // main seeds the generator
    return usable[index];
}

int loading_screens_entries(LoadingScreen* out, int capacity) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int n = std::min(capacity, g_screen_count);
    std::memcpy(out, g_screens, sizeof(LoadingScreen) * static_cast<size_t>(n));
    return n;
}

int loading_screens_downloading() { return g_download_pending.load(); }

void loading_screens_reset() {
    loading_screens_stop();
    unload_textures(false);
    std::lock_guard<std::mutex> lock(g_mtx);
    std::memset(g_screens, 0, sizeof g_screens);
    g_screen_count = 0;
    g_initialized = 0;
    g_download_step = 0;
}

void loading_screens_let_go() { unload_textures(true); }
