#include "texture_reload.h"
#include "texture_reload_internal.h"

#include "base.h"
#include "cache_dir.h"
#include "content.h"
#include "image_headers.h"
#include "json_scan.h"
#include "manifest_poller.h"
#include "png_images.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr size_t KEY_CAPACITY = 128;

// Decoded by the poller, uploaded by the render thread: a large picture's
// decode would hold a frame 0.1 s and more.
struct DecodedImage {
    PngResult result = PngResult::Failed;
    std::unique_ptr<PngImage> image;
};

void read_texture_manifest(const char* manifest, bool first_pass);

// The first manifest only records versions: start-up loaded the local files; a
// server image shows once it changes.
constexpr ManifestKind TEXTURE_MANIFEST = {
    "textures", "/textures/manifest.json", std::chrono::seconds(5),
    // The period named is the game's, also where a scenario shortens it.
    "[textures] no se pudo descargar manifest, reintento en 5s\n", read_texture_manifest, nullptr};

struct TextureReloadState {
    // Shared by the poller's thread and the render thread.
    struct Registry {
        std::mutex mutex;
        TextureReloadEntry entries[TEXTURE_RELOAD_CAPACITY];
        DecodedImage decoded[TEXTURE_RELOAD_CAPACITY];  // beside each pending entry
        int entry_count = 0;
        std::string cache_dir = TEXTURE_CACHE_DIR;
    } registry;
    ManifestPoller poller{TEXTURE_MANIFEST};
    unsigned uploads = 0;  // render thread only
};
TextureReloadState g_texture_reload;

// The largest side decoded; the render thread holds the image to its context's
// texture size before the upload.
constexpr int DECODE_MAX_SIDE = 16384;

DecodedImage decode(const char* cache_path) {
    DecodedImage decoded;
    decoded.image = std::make_unique<PngImage>();
    decoded.result = png_decode_for_upload(cache_path, DECODE_MAX_SIDE, decoded.image.get());
    return decoded;
}

void record_download(int index, const char* file, const char* version, bool first_pass, DecodedImage decoded) {
    auto& registry = g_texture_reload.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    copy_text(registry.entries[index].version, version);
    if (first_pass) {
        std::printf("[textures] %s: cacheada version inicial %s\n", printable_for_log(file).c_str(),
                    printable_for_log(version).c_str());
    } else {
        registry.entries[index].pending = 1;
        registry.decoded[index] = std::move(decoded);
        std::printf("[textures] %s: marcado para hot-reload\n", printable_for_log(file).c_str());
    }
}

void read_texture_manifest(const char* manifest, bool first_pass) {
    auto& registry = g_texture_reload.registry;
    const std::string cache_dir = under_lock(registry.mutex, [&] { return registry.cache_dir; });
    // A folder that someone else could plant files in is never written.
    const bool cache_usable = cache_dir_prepare(cache_dir.c_str()) == 0;
    // Each entry is copied, so that no download holds the lock.
    TextureReloadEntry entry;
    for (int i = 0; texture_reload_entry(i, &entry); i++) {
        char version[64];
        if (!scan_manifest_version(manifest, entry.file, KEY_CAPACITY, version, sizeof version)) continue;
        if (std::strcmp(version, entry.version) == 0) continue;
        std::printf("[textures] %s: version '%s' -> '%s'\n", printable_for_log(entry.file).c_str(),
                    printable_for_log(entry.version).c_str(), printable_for_log(version).c_str());
        char url[256];
        std::snprintf(url, sizeof url, "%s/textures/%s", content_base_url(), entry.file);
        if (!cache_usable || !content_download(url, entry.cache_path, TEXTURE_FILE_TRANSFER).ok()) {
            std::fprintf(stderr, "[textures] fallo descarga %s\n", url);
            continue;  // the version stays, so the next pass tries again
        }
        record_download(i, entry.file, version, first_pass, first_pass ? DecodedImage{} : decode(entry.cache_path));
    }
}

// Re-specifies level 0 of `texture`, bound on whichever unit is active; that
// unit gets its previous texture back: the units are not ours to rearrange.
void upload(GLuint texture, const char* cache_path, const DecodedImage& decoded) {
    const PngImage& image = *decoded.image;
    PngResult result = decoded.result;
    if (result == PngResult::Decoded && !image_size_fits(image.width, image.height, texture_max_side())) {
        result = PngResult::TooLarge;
    }
    if (result == PngResult::Failed) {
        std::fprintf(stderr, "[textures] lodepng error %u al recargar %s\n", image.error, cache_path);
        return;
    }
    if (result == PngResult::TooLarge) {
        std::fprintf(stderr, "[textures] %s demasiado grande (%ux%u), se mantiene la imagen anterior\n", cache_path,
                     image.width, image.height);
        return;
    }
    GLint previous_texture = 0;
    GLint previous_alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_alignment);
    glBindTexture(GL_TEXTURE_2D, texture);
    upload_png_image(image);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previous_alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    g_texture_reload.uploads++;
    std::printf("[textures] %s recargada en OpenGL (%ux%u)\n", cache_path, image.width, image.height);
}

}  // namespace

void texture_register(const char* source_path, GLuint* texture_slot) {
    auto& registry = g_texture_reload.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.entry_count >= TEXTURE_RELOAD_CAPACITY) {
        std::fprintf(stderr, "[textures] registro lleno, no se puede agregar %s\n", source_path);
        return;
    }
    TextureReloadEntry entry = {};
    copy_text(entry.source_path, source_path);
    copy_text(entry.file, file_name_part(entry.source_path));
    // The name becomes part of a cache path and a URL: one plain segment only.
    if (!safe_file_name(entry.file)) {
        std::fprintf(stderr, "[textures] nombre de archivo no valido, no se puede agregar %s\n", source_path);
        return;
    }
    entry.texture_slot = texture_slot;
    std::snprintf(entry.cache_path, sizeof entry.cache_path, "%s/%s", registry.cache_dir.c_str(), entry.file);
    registry.entries[registry.entry_count++] = entry;
}

int texture_reload_init() { return manifest_poller_start(g_texture_reload.poller) ? 0 : -1; }

void texture_reload_poll_once() { manifest_poller_fetch(g_texture_reload.poller); }

void texture_reload_poll() {
    auto& registry = g_texture_reload.registry;
    std::unique_lock<std::mutex> lock(registry.mutex);
    for (int i = 0; i < registry.entry_count; i++) {
        TextureReloadEntry& entry = registry.entries[i];
        if (!entry.pending || !entry.texture_slot) continue;
        entry.pending = 0;
        const GLuint texture = *entry.texture_slot;
        const std::string cache_path = entry.cache_path;
        const DecodedImage decoded = std::exchange(registry.decoded[i], DecodedImage{});
        lock.unlock();
        // No texture to re-specify: name 0 would overwrite GL's default texture.
        if (texture != 0 && decoded.image) upload(texture, cache_path.c_str(), decoded);
        lock.lock();
    }
}

void texture_reload_stop() { manifest_poller_stop(g_texture_reload.poller); }

unsigned texture_reload_count() { return g_texture_reload.uploads; }

void texture_reload_set_cache_dir(const char* dir) {
    auto& registry = g_texture_reload.registry;
    under_lock(registry.mutex, [&] { registry.cache_dir = dir ? dir : TEXTURE_CACHE_DIR; });
}

void texture_reload_reset() {
    auto& registry = g_texture_reload.registry;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        std::memset(registry.entries, 0, sizeof registry.entries);
        for (DecodedImage& decoded : registry.decoded) decoded = DecodedImage{};
        registry.entry_count = 0;
        registry.cache_dir = TEXTURE_CACHE_DIR;
    }
    manifest_poller_reset(g_texture_reload.poller);
}

bool texture_reload_entry(int index, TextureReloadEntry* out) {
    auto& registry = g_texture_reload.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (index < 0 || index >= registry.entry_count) return false;
    *out = registry.entries[index];
    return true;
}
