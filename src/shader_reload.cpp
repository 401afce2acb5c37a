#include "shader_reload.h"
#include "shader_reload_internal.h"

#include "base.h"
#include "content.h"
#include "gl_resources.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int POLL_SECONDS = 10;
constexpr size_t KEY_CAPACITY = 64;
// A pair moves through three names beside its cache files: downloading
// (poller only), arrived (waits for the render thread), building (render
// thread only). Only a pair that built takes the cache names.
constexpr const char* INCOMING_SUFFIX = ".incoming";
constexpr const char* BUILDING_SUFFIX = ".building";

std::mutex g_mtx;
ShaderReloadEntry g_entries[SHADER_RELOAD_CAPACITY];
int g_entry_count = 0;
std::string g_cache_dir = SHADER_CACHE_DIR;
// The first attempt only has what the server holds checked and cached; unlike
// textures it counts as done even when the manifest could not be fetched.
std::atomic<bool> g_first_pass{true};
Poller g_poller;  // the background pass; g_poller.running() tells whether it runs

using Text = std::unique_ptr<char, FreeDeleter>;

// Whole file as NUL-terminated text, or null when it cannot be read.
Text read_text_file(const char* path) {
    FilePtr f(std::fopen(path, "rb"));
    return Text(f ? read_whole_file(f.get(), nullptr) : nullptr);
}

std::string staged(const char* cache_path, const char* suffix) { return std::string(cache_path) + suffix; }

// Renames both files of a pair from one stage to the next; when either fails
// neither stage keeps anything, so halves of two versions never meet.
bool move_pair(const char* vertex_cache_path, const char* fragment_cache_path, const char* from, const char* to) {
    if (std::rename(staged(vertex_cache_path, from).c_str(), staged(vertex_cache_path, to).c_str()) == 0 &&
        std::rename(staged(fragment_cache_path, from).c_str(), staged(fragment_cache_path, to).c_str()) == 0) {
        return true;
    }
    for (const char* path : {vertex_cache_path, fragment_cache_path}) {
        std::remove(staged(path, from).c_str());
        std::remove(staged(path, to).c_str());
    }
    return false;
}

// Size of a file, -1 when it cannot be read.
long long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A source over the limit is refused, logged with its file and size.
bool within_source_limit(const char* file, const std::string& path) {
    const long long size = file_size(path);
    if (size <= SHADER_SOURCE_LIMIT) return true;
    std::fprintf(stderr, "[shaders] %s: %lld bytes, mas de %d KiB, rechazado\n", printable_for_log(file).c_str(), size,
                 static_cast<int>(SHADER_SOURCE_LIMIT / 1024));
    return false;
}

enum class PairDownload { Arrived, Failed, TooLarge };

// Downloads both sources under their incoming names; keeps them only when
// both arrived and neither passes the source limit: compiling a source of
// many thousand statements would hold the render thread for a minute.
PairDownload download_pair(const ShaderReloadEntry& entry) {
    char url[512];
    std::snprintf(url, sizeof url, "%s/shaders/%s", content_base_url(), entry.vertex_file);
    const std::string vertex_path = staged(entry.vertex_cache_path, INCOMING_SUFFIX);
    const std::string fragment_path = staged(entry.fragment_cache_path, INCOMING_SUFFIX);
    const bool vertex_ok = content_download(url, vertex_path.c_str(), SHADER_FILE_TRANSFER).ok();
    std::snprintf(url, sizeof url, "%s/shaders/%s", content_base_url(), entry.fragment_file);
    const bool fragment_ok = content_download(url, fragment_path.c_str(), SHADER_FILE_TRANSFER).ok();
    const bool arrived = vertex_ok && fragment_ok;
    if (arrived && within_source_limit(entry.vertex_file, vertex_path) &&
        within_source_limit(entry.fragment_file, fragment_path)) {
        return PairDownload::Arrived;
    }
    std::remove(vertex_path.c_str());
    std::remove(fragment_path.c_str());
    return arrived ? PairDownload::TooLarge : PairDownload::Failed;
}

// A refused version is kept as seen, so that it is not fetched again until it changes.
void record_refused(int index, const char* version) {
    under_lock(g_mtx, [&] { copy_text(g_entries[index].version, version); });
}

// Hands an arrived pair to the render thread and records its version. Runs
// under the lock, so the render thread never takes half of a pair that is
// still being moved; a newer pair replaces one the render thread has not taken.
bool mark_pair(int index, const ShaderReloadEntry& entry, const char* version, bool first_pass) {
    std::lock_guard<std::mutex> lock(g_mtx);
    ShaderReloadEntry& e = g_entries[index];
    if (!move_pair(entry.vertex_cache_path, entry.fragment_cache_path, INCOMING_SUFFIX, SHADER_PENDING_SUFFIX)) {
        e.pending = 0;
        return false;
    }
    copy_text(e.version, version);
    e.pending = 1;
    e.initial = first_pass ? 1 : 0;
    if (!first_pass) std::printf("[shaders] %s: marcado para hot-reload\n", printable_for_log(e.name).c_str());
    return true;
}

struct Rebuild {
    char name[32];
    char vertex_cache_path[256];
    char fragment_cache_path[256];
    GLuint* program_slot;
    ShaderRefreshFn refresh;
    void* refresh_arg;
    bool initial;
    std::string cache_dir;
};

void drop_building(const Rebuild& job) {
    std::remove(staged(job.vertex_cache_path, BUILDING_SUFFIX).c_str());
    std::remove(staged(job.fragment_cache_path, BUILDING_SUFFIX).c_str());
}

// Compiles and links the pair being built; 0 (logged) when it does not build.
GLuint build_program(const Rebuild& job) {
    Text vertex_source = read_text_file(staged(job.vertex_cache_path, BUILDING_SUFFIX).c_str());
    Text fragment_source = read_text_file(staged(job.fragment_cache_path, BUILDING_SUFFIX).c_str());
    if (!vertex_source || !fragment_source) {
        std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        return 0;
    }
    const GLuint vertex_shader = make_shader(GL_VERTEX_SHADER, vertex_source.get());
    const GLuint fragment_shader = make_shader(GL_FRAGMENT_SHADER, fragment_source.get());
    if (vertex_shader == 0 || fragment_shader == 0) {
        std::fprintf(stderr, "[shaders] fallo compilacion, se mantiene el shader anterior\n");
        if (vertex_shader) glDeleteShader(vertex_shader);
        if (fragment_shader) glDeleteShader(fragment_shader);
        return 0;
    }
    const GLuint program = make_program(vertex_shader, fragment_shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        std::fprintf(stderr, "[shaders] fallo link, se mantiene el shader anterior\n");
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The pair that built takes the cache names, read by the next start-up.
bool cache_pair(const Rebuild& job) {
    if (move_pair(job.vertex_cache_path, job.fragment_cache_path, BUILDING_SUFFIX, "")) return true;
    std::fprintf(stderr, "[shaders] %s: no se pudo guardar en cache\n", printable_for_log(job.name).c_str());
    return false;
}

using Clock = std::chrono::steady_clock;

// A pair swapped in and still on probation (render thread only).
struct Probation {
    bool active;
    Rebuild job;
    GLuint program;
    GLuint previous;  // the program it replaced, put back when the pair fails
    Clock::time_point started;
    Clock::time_point last_frame;
    bool first_frame_seen;
};
Probation g_probation = {};

GLuint previous_of(const Rebuild& job) { return job.program_slot ? *job.program_slot : 0; }

// The callback fills the record before the slot changes, so no draw sees a
// program with the locations of another.
void swap_in(const Rebuild& job, GLuint program) {
    if (job.refresh) job.refresh(program, job.refresh_arg);
    if (job.program_slot) *job.program_slot = program;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Once a frame while a pair is on probation: puts the previous program back
// when the pair made a frame too slow, caches the pair once it passed.
void watch_probation() {
    Probation& p = g_probation;
    const Clock::time_point now = Clock::now();
    const ProbationVerdict verdict =
        probation_verdict(milliseconds(now - p.started), milliseconds(now - p.last_frame), !p.first_frame_seen);
    p.first_frame_seen = true;
    p.last_frame = now;
    if (verdict == ProbationVerdict::Watching) return;
    p.active = false;
    if (verdict == ProbationVerdict::Failed) {
        if (p.previous != 0) swap_in(p.job, p.previous);
        glDeleteProgram(p.program);
        drop_building(p.job);
        std::fprintf(stderr, "[shaders] %s: demasiado lento, se mantiene el anterior\n",
                     printable_for_log(p.job.name).c_str());
        return;
    }
    if (p.previous != 0) glDeleteProgram(p.previous);
    if (cache_pair(p.job)) std::printf("[shaders] %s: superada la prueba, guardado en cache\n", printable_for_log(p.job.name).c_str());
}

void rebuild(const Rebuild& job) {
    // A cache folder someone else could write is neither read nor touched.
    if (cache_dir_usable(job.cache_dir.c_str()) != 0) {
        std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        return;
    }
    const GLuint program = build_program(job);
    if (program == 0) {
        drop_building(job);
        return;
    }
    if (job.initial) {
        // Start-up already runs these sources or the local ones; the check was the point.
        glDeleteProgram(program);
        if (cache_pair(job)) std::printf("[shaders] %s: version inicial cacheada\n", printable_for_log(job.name).c_str());
        return;
    }
    if (!job.program_slot && !job.refresh) {
        glDeleteProgram(program);  // no one would own it
        drop_building(job);
        return;
    }
    // The pair runs on probation: the program it replaces is kept until the
    // pair has shown that frames keep their pace with it.
    const GLuint previous = previous_of(job);
    swap_in(job, program);
    g_probation = Probation{true, job, program, previous, Clock::now(), Clock::now(), false};
    std::printf("[shaders] recargado en caliente OK\n");
}

// Takes entry `index`'s arrived pair for building (called with g_mtx held).
bool take_pair(ShaderReloadEntry& entry, Rebuild* job) {
    entry.pending = 0;
    copy_text(job->name, entry.name);
    copy_text(job->vertex_cache_path, entry.vertex_cache_path);
    copy_text(job->fragment_cache_path, entry.fragment_cache_path);
    job->program_slot = entry.program_slot;
    job->refresh = entry.refresh;
    job->refresh_arg = entry.refresh_arg;
    job->initial = entry.initial != 0;
    job->cache_dir = g_cache_dir;
    entry.initial = 0;
    return move_pair(entry.vertex_cache_path, entry.fragment_cache_path, SHADER_PENDING_SUFFIX, BUILDING_SUFFIX);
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
    return content_start_polling(g_poller, "shaders", shader_reload_poll_once, std::chrono::seconds(POLL_SECONDS)) ? 0 : -1;
}

void shader_reload_poll_once() {
    const std::string cache_dir = under_lock(g_mtx, [] { return g_cache_dir; });
    // A folder that someone else could plant files in is never written.
    const bool cache_usable = cache_dir_prepare(cache_dir.c_str()) == 0;
    const bool first_pass = g_first_pass.exchange(false);

    char url[512];
    std::snprintf(url, sizeof url, "%s/shaders/manifest.json", content_base_url());
    HttpBuffer manifest;
    if (!content_fetch(url, nullptr, MANIFEST_TRANSFER, &manifest, true).ok()) return;
    // Each entry is copied, so that no download holds the lock.
    ShaderReloadEntry entry;
    for (int i = 0; shader_reload_entry(i, &entry); i++) {
        char version[64];
        if (!scan_manifest_version(manifest.data, entry.name, KEY_CAPACITY, version, sizeof version)) continue;
        if (std::strcmp(version, entry.version) == 0) continue;
        std::printf("[shaders] %s: version '%s' -> '%s'\n", printable_for_log(entry.name).c_str(),
                    printable_for_log(entry.version).c_str(), printable_for_log(version).c_str());
        const PairDownload download = cache_usable ? download_pair(entry) : PairDownload::Failed;
        if (download == PairDownload::TooLarge) {
            record_refused(i, version);
        } else if (download == PairDownload::Failed || !mark_pair(i, entry, version, first_pass)) {
            std::fprintf(stderr, "[shaders] fallo descarga de %s\n", printable_for_log(entry.name).c_str());
        }
    }
    http_buffer_free(&manifest);
}

ProbationVerdict probation_verdict(double since_swap_ms, double frame_ms, bool first_frame) {
    if (frame_ms > (first_frame ? PROBATION_FIRST_FRAME_MS : PROBATION_FRAME_MS)) return ProbationVerdict::Failed;
    return since_swap_ms >= PROBATION_MS ? ProbationVerdict::Passed : ProbationVerdict::Watching;
}

void shader_reload_poll() {
    if (g_probation.active) watch_probation();
    std::unique_lock<std::mutex> lock(g_mtx);
    // One pair on probation at a time: a slow frame must point at one pair.
    for (int i = 0; i < g_entry_count && !g_probation.active; i++) {
        if (!g_entries[i].pending) continue;
        Rebuild job;
        const bool taken = take_pair(g_entries[i], &job);
        lock.unlock();
        if (taken) {
            rebuild(job);
        } else {
            std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        }
        lock.lock();
    }
}

void shader_reload_frames_resume() {
    if (g_probation.active) g_probation.last_frame = Clock::now();
}

void shader_reload_stop() {
    g_poller.stop();
    // A pair still on probation stays in use for what is left of the run,
    // but never reaches the cache.
    if (g_probation.active) {
        if (g_probation.previous != 0) glDeleteProgram(g_probation.previous);
        drop_building(g_probation.job);
        g_probation.active = false;
    }
    std::lock_guard<std::mutex> lock(g_mtx);
    for (int i = 0; i < g_entry_count; i++) {
        ShaderReloadEntry& entry = g_entries[i];
        if (!entry.pending) continue;
        entry.pending = 0;
        std::remove(staged(entry.vertex_cache_path, SHADER_PENDING_SUFFIX).c_str());
        std::remove(staged(entry.fragment_cache_path, SHADER_PENDING_SUFFIX).c_str());
    }
}

void shader_reload_set_cache_dir(const char* dir) {
    under_lock(g_mtx, [dir] { g_cache_dir = dir ? dir : SHADER_CACHE_DIR; });
}

void shader_reload_reset() {
    g_probation = Probation{};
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
