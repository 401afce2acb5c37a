#include "shader_reload.h"

#include "app.h"
#include "content.h"
#include "util.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int POLL_SECONDS = 10;
constexpr size_t KEY_CAPACITY = 64;
// Sources wait under this suffix until both of a program's files arrived.
constexpr const char* STAGED_SUFFIX = ".incoming";

std::mutex g_mtx;
ShaderReloadEntry g_entries[SHADER_RELOAD_CAPACITY];
int g_entry_count = 0;
std::string g_cache_dir = SHADER_CACHE_DIR;
// The first attempt only caches what the server has; unlike textures it counts
// as done even when the manifest could not be fetched.
std::atomic<bool> g_first_pass{true};
Poller g_poller;  // its run flag is the module's g_running

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// Whole file as NUL-terminated text, or null when it cannot be read.
Text read_text_file(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    std::string data;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return nullptr;
    Text text(static_cast<char*>(std::malloc(data.size() + 1)));
    if (!text) return nullptr;
    std::memcpy(text.get(), data.c_str(), data.size() + 1);
    return text;
}

// What the pass needs of one entry, copied so that no download holds the lock.
struct EntryView {
    char name[32];
    char vertex_file[64];
    char fragment_file[64];
    char version[64];
    char vertex_cache_path[256];
    char fragment_cache_path[256];
};

bool view_entry(int index, EntryView* view) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (index >= g_entry_count) return false;
    const ShaderReloadEntry& e = g_entries[index];
    copy_text(view->name, e.name);
    copy_text(view->vertex_file, e.vertex_file);
    copy_text(view->fragment_file, e.fragment_file);
    copy_text(view->version, e.version);
    copy_text(view->vertex_cache_path, e.vertex_cache_path);
    copy_text(view->fragment_cache_path, e.fragment_cache_path);
    return true;
}

std::string staged(const char* cache_path) { return std::string(cache_path) + STAGED_SUFFIX; }

// Downloads both sources under their staged names; keeps them only when both arrived.
bool download_pair(const EntryView& entry) {
    char url[512];
    std::snprintf(url, sizeof url, "%s/shaders/%s", content_base_url(), entry.vertex_file);
    const bool vertex_ok = content_download(url, staged(entry.vertex_cache_path).c_str(), SHADER_FILE_TRANSFER).ok();
    std::snprintf(url, sizeof url, "%s/shaders/%s", content_base_url(), entry.fragment_file);
    const bool fragment_ok =
        content_download(url, staged(entry.fragment_cache_path).c_str(), SHADER_FILE_TRANSFER).ok();
    if (vertex_ok && fragment_ok) return true;
    std::remove(staged(entry.vertex_cache_path).c_str());
    std::remove(staged(entry.fragment_cache_path).c_str());
    return false;
}

// Moves a staged pair into the cache and records its version. Runs under the
// lock, so the render thread never discards a pair that has just arrived.
bool install_pair(int index, const EntryView& entry, const char* version, bool first_pass) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (std::rename(staged(entry.vertex_cache_path).c_str(), entry.vertex_cache_path) != 0 ||
        std::rename(staged(entry.fragment_cache_path).c_str(), entry.fragment_cache_path) != 0) {
        // Half a pair must not meet the other half of an older one at start-up.
        for (const char* path : {entry.vertex_cache_path, entry.fragment_cache_path}) {
            std::remove(staged(path).c_str());
            std::remove(path);
        }
        return false;
    }
    ShaderReloadEntry& e = g_entries[index];
    copy_text(e.version, version);
    if (first_pass) {
        std::printf("[shaders] %s: version inicial cacheada\n", e.name);
    } else {
        e.pending = 1;
        std::printf("[shaders] %s: marcado para hot-reload\n", e.name);
    }
    return true;
}

// A pair that did not build leaves the cache, so that the next start-up does
// not pick it over what runs now; unless a newer pair has arrived meanwhile.
void discard_pair(int index, const char* vertex_cache_path, const char* fragment_cache_path) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (g_entries[index].pending) return;
    std::remove(vertex_cache_path);
    std::remove(fragment_cache_path);
}

struct Rebuild {
    char vertex_cache_path[256];
    char fragment_cache_path[256];
    GLuint* program_slot;
    ShaderRefreshFn refresh;
    void* refresh_arg;
    std::string cache_dir;
};

void rebuild(int index, const Rebuild& job) {
    // A cache folder someone else could write is neither read nor touched.
    if (cache_dir_usable(job.cache_dir.c_str()) != 0) {
        std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        return;
    }
    Text vertex_source = read_text_file(job.vertex_cache_path);
    Text fragment_source = read_text_file(job.fragment_cache_path);
    if (!vertex_source || !fragment_source) {
        std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        discard_pair(index, job.vertex_cache_path, job.fragment_cache_path);
        return;
    }
    const GLuint vertex_shader = make_shader(GL_VERTEX_SHADER, vertex_source.get());
    const GLuint fragment_shader = make_shader(GL_FRAGMENT_SHADER, fragment_source.get());
    vertex_source.reset();
    fragment_source.reset();
    if (vertex_shader == 0 || fragment_shader == 0) {
        std::fprintf(stderr, "[shaders] fallo compilacion, se mantiene el shader anterior\n");
        if (vertex_shader) glDeleteShader(vertex_shader);
        if (fragment_shader) glDeleteShader(fragment_shader);
        discard_pair(index, job.vertex_cache_path, job.fragment_cache_path);
        return;
    }
    const GLuint program = make_program(vertex_shader, fragment_shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        std::fprintf(stderr, "[shaders] fallo link, se mantiene el shader anterior\n");
        glDeleteProgram(program);
        discard_pair(index, job.vertex_cache_path, job.fragment_cache_path);
        return;
    }
    // The callback fills the record before the slot changes, so no draw sees
    // a program with the locations of another.
    if (job.program_slot) {
        const GLuint old_program = *job.program_slot;
        if (job.refresh) job.refresh(program, job.refresh_arg);
        *job.program_slot = program;
        if (old_program != 0) glDeleteProgram(old_program);
    } else if (job.refresh) {
        job.refresh(program, job.refresh_arg);
    } else {
        glDeleteProgram(program);  // no one would own it
    }
    std::printf("[shaders] recargado en caliente OK\n");
}

}  // namespace

void shader_register(const char* name, const char* vertex_path, const char* fragment_path, GLuint* program_slot,
                     ShaderRefreshFn refresh, void* arg) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (g_entry_count >= SHADER_RELOAD_CAPACITY) {
        std::fprintf(stderr, "[shaders] registro lleno, no se puede agregar %s\n", name);
        return;
    }
    ShaderReloadEntry entry = {};
    copy_text(entry.name, name);
    copy_text(entry.vertex_file, file_name_part(vertex_path));
    copy_text(entry.fragment_file, file_name_part(fragment_path));
    // The names become part of cache paths and URLs: one plain segment each.
    if (!safe_file_name(entry.vertex_file) || !safe_file_name(entry.fragment_file)) {
        std::fprintf(stderr, "[shaders] nombre de archivo no valido, no se puede agregar %s\n", name);
        return;
    }
    entry.program_slot = program_slot;
    entry.refresh = refresh;
    entry.refresh_arg = arg;
    std::snprintf(entry.vertex_cache_path, sizeof entry.vertex_cache_path, "%s/%s", g_cache_dir.c_str(),
                  entry.vertex_file);
    std::snprintf(entry.fragment_cache_path, sizeof entry.fragment_cache_path, "%s/%s", g_cache_dir.c_str(),
                  entry.fragment_file);
    g_entries[g_entry_count++] = entry;
}

int shader_reload_init() {
    if (g_poller.running()) return 0;
    g_first_pass = true;
    content_base_url();  // reads the setting here, so no thread is first to read it
    if (!g_poller.start(shader_reload_poll_once, std::chrono::seconds(POLL_SECONDS))) {
        std::fprintf(stderr, "[shaders] no pudo crear thread\n");
        return -1;
    }
    std::printf("[shaders] thread de polling arrancado (intervalo=%ds)\n", POLL_SECONDS);
    return 0;
}

void shader_reload_poll_once() {
    std::string cache_dir;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        cache_dir = g_cache_dir;
    }
    // A folder that someone else could plant files in is never written.
    const bool cache_usable = cache_dir_prepare(cache_dir.c_str()) == 0;
    const bool first_pass = g_first_pass.exchange(false);

    char url[512];
    std::snprintf(url, sizeof url, "%s/shaders/manifest.json", content_base_url());
    HttpBuffer manifest;
    if (!content_fetch(url, nullptr, MANIFEST_TRANSFER, &manifest, true).ok()) return;
    EntryView entry;
    for (int i = 0; view_entry(i, &entry); i++) {
        char version[64];
        if (!scan_manifest_version(manifest.data, entry.name, KEY_CAPACITY, version, sizeof version)) continue;
        if (std::strcmp(version, entry.version) == 0) continue;
        std::printf("[shaders] %s: version '%s' -> '%s'\n", entry.name, entry.version, version);
        if (!cache_usable || !download_pair(entry) || !install_pair(i, entry, version, first_pass)) {
            std::fprintf(stderr, "[shaders] fallo descarga de %s\n", entry.name);
        }
    }
    http_buffer_free(&manifest);
}

void shader_reload_poll() {
    std::unique_lock<std::mutex> lock(g_mtx);
    for (int i = 0; i < g_entry_count; i++) {
        ShaderReloadEntry& entry = g_entries[i];
        if (!entry.pending) continue;
        entry.pending = 0;
        Rebuild job;
        copy_text(job.vertex_cache_path, entry.vertex_cache_path);
        copy_text(job.fragment_cache_path, entry.fragment_cache_path);
        job.program_slot = entry.program_slot;
        job.refresh = entry.refresh;
        job.refresh_arg = entry.refresh_arg;
        job.cache_dir = g_cache_dir;
        lock.unlock();
        rebuild(i, job);
        lock.lock();
    }
}

void shader_reload_stop() { g_poller.stop(); }

void shader_reload_set_cache_dir(const char* dir) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_cache_dir = dir ? dir : SHADER_CACHE_DIR;
}

void shader_reload_reset() {
    std::lock_guard<std::mutex> lock(g_mtx);
    std::memset(g_entries, 0, sizeof g_entries);
    g_entry_count = 0;
    g_cache_dir = SHADER_CACHE_DIR;
    g_first_pass = true;
}

bool shader_reload_entry(int index, ShaderReloadEntry* out) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (index < 0 || index >= g_entry_count) return false;
    *out = g_entries[index];
    return true;
}
