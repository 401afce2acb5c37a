#include "shader_reload.h"
#include "shader_reload_internal.h"

#include "base.h"
#include "cache_dir.h"
#include "content.h"
#include "data_files.h"
#include "gl_programs.h"
#include "json_scan.h"
#include "manifest_poller.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

constexpr size_t KEY_CAPACITY = 64;
// A pair moves through three names beside its cache files: incoming (poller
// only), pending (waits for the render thread), building (render thread only).
// Only a pair that built takes the cache names.
constexpr const char* INCOMING_SUFFIX = ".incoming";
constexpr const char* BUILDING_SUFFIX = ".building";

// A pair taken for building: its entry as it was then, and the cache folder.
struct Rebuild : ShaderReloadEntry {
    std::string cache_dir;
};

using Clock = std::chrono::steady_clock;

// A server pair in use whose frames are being watched.
struct PairOnProbation {
    Rebuild job;
    GLuint program;
    // The program it replaced, put back if the pair fails; 0 for a cached
    // start-up pair (its fallback: the local one).
    GLuint previous;
};

// The pairs on probation: one swapped-in pair, or every pair start-up took
// from the cache, which entered together.
struct Probation {
    PairOnProbation pairs[SHADER_RELOAD_CAPACITY];
    int count;
    bool watching;  // false until the game's frames start
    int trial_frames_done;  // TRIAL_FRAMES once past the trial, or for pairs start-up took
    Clock::time_point started;
    Clock::time_point last_frame;
    bool first_frame_seen;
};

void read_shader_manifest(const char* manifest, bool first_pass);

constexpr ManifestKind SHADER_MANIFEST = {"shaders", "/shaders/manifest.json", std::chrono::seconds(10), nullptr,
                                          read_shader_manifest, nullptr};

struct ShaderReloadState {
    // Shared by the poller's thread and the render thread.
    struct Registry {
        std::mutex mutex;
        ShaderReloadEntry entries[SHADER_RELOAD_CAPACITY];
        int entry_count = 0;
        std::string cache_dir = SHADER_CACHE_DIR;
    } registry;
    ManifestPoller poller{SHADER_MANIFEST};
    Probation probation = {};  // render thread only
};
ShaderReloadState g_shader_reload;

using Text = std::unique_ptr<char, FreeDeleter>;

Text read_text_file(const char* path) {
    FilePtr f(std::fopen(path, "rb"));
    return Text(f ? read_whole_file(f.get(), nullptr) : nullptr);
}

std::string staged(const char* cache_path, const char* suffix) { return std::string(cache_path) + suffix; }

// Removes both files of a pair at one stage ("" for the cache names).
void remove_pair(const ShaderReloadEntry& pair, const char* suffix) {
    std::remove(staged(pair.vertex_cache_path, suffix).c_str());
    std::remove(staged(pair.fragment_cache_path, suffix).c_str());
}

// When either rename fails neither stage keeps anything, so halves of two
// versions never meet.
bool move_pair(const ShaderReloadEntry& pair, const char* from, const char* to) {
    const auto rename_one = [&](const char* path) {
        return std::rename(staged(path, from).c_str(), staged(path, to).c_str()) == 0;
    };
    if (rename_one(pair.vertex_cache_path) && rename_one(pair.fragment_cache_path)) return true;
    remove_pair(pair, from);
    remove_pair(pair, to);
    return false;
}

long long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool within_source_limit(const char* file, const std::string& path) {
    const long long size = file_size(path);
    if (size <= SHADER_SOURCE_LIMIT) return true;
    std::fprintf(stderr, "[shaders] %s: %lld bytes, mas de %d KiB, rechazado\n", printable_for_log(file).c_str(), size,
                 static_cast<int>(SHADER_SOURCE_LIMIT / 1024));
    return false;
}

enum class PairDownload { Arrived, Failed, TooLarge };

// Keeps the incoming sources only when both arrived within the source limit:
// compiling a source of many thousand statements would hold the render thread
// for a minute.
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
    remove_pair(entry, INCOMING_SUFFIX);
    return arrived ? PairDownload::TooLarge : PairDownload::Failed;
}

// A refused version is kept as seen, so that it is not fetched again until it changes.
void record_refused(int index, const char* version) {
    auto& registry = g_shader_reload.registry;
    under_lock(registry.mutex, [&] { copy_text(registry.entries[index].version, version); });
}

// Runs under the lock, so the render thread never takes half of a pair still
// being moved; a newer pair replaces one the render thread has not taken.
bool mark_pair(int index, const ShaderReloadEntry& entry, const char* version, bool first_pass,
               bool matches_running) {
    auto& registry = g_shader_reload.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    ShaderReloadEntry& e = registry.entries[index];
    if (!move_pair(entry, INCOMING_SUFFIX, SHADER_PENDING_SUFFIX)) {
        e.pending = 0;
        return false;
    }
    copy_text(e.version, version);
    e.pending = 1;
    e.initial = first_pass ? 1 : 0;
    e.matches_running = first_pass && matches_running ? 1 : 0;
    if (!first_pass) std::printf("[shaders] %s: marcado para hot-reload\n", printable_for_log(e.name).c_str());
    return true;
}

// Both sources of a pair, or nulls when either cannot be read.
struct PairSources {
    Text vertex;
    Text fragment;
    bool read() const { return vertex && fragment; }
};

PairSources read_pair(const std::string& vertex_path, const std::string& fragment_path) {
    return {read_text_file(vertex_path.c_str()), read_text_file(fragment_path.c_str())};
}

bool file_exists(const std::string& path) { return file_size(path) >= 0; }

// The sources start-up built the running program from: each file's cached copy
// if there is one, else the local file.
PairSources running_sources(const ShaderReloadEntry& pair) {
    const auto pick = [](const char* cached, const char* local) {
        return file_exists(cached) ? std::string(cached) : data_file_path(local);
    };
    return read_pair(pick(pair.vertex_cache_path, pair.vertex_path), pick(pair.fragment_cache_path, pair.fragment_path));
}

bool same_sources(const PairSources& a, const PairSources& b) {
    return a.read() && b.read() && std::strcmp(a.vertex.get(), b.vertex.get()) == 0 &&
           std::strcmp(a.fragment.get(), b.fragment.get()) == 0;
}

// Compiles and links a pair; 0 (logged) when it does not build.
GLuint build_program(const PairSources& sources) {
    if (!sources.read()) {
        std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        return 0;
    }
    const GLuint vertex_shader = make_shader(GL_VERTEX_SHADER, sources.vertex.get());
    const GLuint fragment_shader = make_shader(GL_FRAGMENT_SHADER, sources.fragment.get());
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
    if (move_pair(job, BUILDING_SUFFIX, "")) return true;
    std::fprintf(stderr, "[shaders] %s: no se pudo guardar en cache\n", printable_for_log(job.name).c_str());
    return false;
}

bool on_probation() { return g_shader_reload.probation.count > 0; }

// Trial frame `index`'s side (0 first) as a share of the window's: 1/16,
// doubling each frame; 1 past the trial.
float trial_side(int index) {
    if (index < 0 || index >= TRIAL_FRAMES) return 1.0f;
    return 1.0f / static_cast<float>(2 << (TRIAL_FRAMES - 1 - index));
}

void start_watching() {
    Probation& p = g_shader_reload.probation;
    p.watching = true;
    p.trial_frames_done = TRIAL_FRAMES;
    p.started = p.last_frame = Clock::now();
    p.first_frame_seen = false;
}

void put_on_probation(const PairOnProbation& pair) {
    Probation& p = g_shader_reload.probation;
    if (p.count >= SHADER_RELOAD_CAPACITY) return;
    p.pairs[p.count++] = pair;
}

// The callback fills the record before the slot changes, so no draw sees a
// program with another's locations.
void swap_in(const Rebuild& job, GLuint program) {
    if (job.refresh) job.refresh(program, job.refresh_arg);
    if (job.program_slot) *job.program_slot = program;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void fail_pair(const PairOnProbation& pair) {
    const Rebuild& job = pair.job;
    if (pair.previous != 0) {
        swap_in(job, pair.previous);
        glDeleteProgram(pair.program);
        remove_pair(job, BUILDING_SUFFIX);
        std::fprintf(stderr, "[shaders] %s: demasiado lento, se mantiene el anterior\n",
                     printable_for_log(job.name).c_str());
        return;
    }
    remove_pair(job, "");
    const GLuint local = build_program(read_pair(data_file_path(job.vertex_path), data_file_path(job.fragment_path)));
    if (local == 0) return;  // the cached pair stays in use for this run only
    swap_in(job, local);
    glDeleteProgram(pair.program);
    std::fprintf(stderr, "[shaders] %s: la copia en cache es demasiado lenta, borrada; se usa la local\n",
                 printable_for_log(job.name).c_str());
}

void pass_pair(const PairOnProbation& pair) {
    if (pair.previous == 0) return;  // a cached pair: it stays where it is
    glDeleteProgram(pair.previous);
    if (cache_pair(pair.job)) {
        std::printf("[shaders] %s: superada la prueba, guardado en cache\n", printable_for_log(pair.job.name).c_str());
    }
}

void watch_probation() {
    Probation& p = g_shader_reload.probation;
    const bool trial = p.trial_frames_done < TRIAL_FRAMES;
    if (trial) glFinish();  // the trial frame's drawing counts in its time
    const Clock::time_point now = Clock::now();
    const double frame_ms = milliseconds(now - p.last_frame);
    p.last_frame = now;
    ProbationVerdict verdict;
    if (trial) {
        verdict = frame_ms > PROBATION_FRAME_MS ? ProbationVerdict::Failed : ProbationVerdict::Watching;
        if (++p.trial_frames_done == TRIAL_FRAMES) p.started = now;  // the watch of whole frames starts
    } else {
        verdict = probation_verdict(milliseconds(now - p.started), frame_ms, !p.first_frame_seen);
        p.first_frame_seen = true;
    }
    if (verdict == ProbationVerdict::Watching) return;
    for (int i = 0; i < p.count; i++) {
        if (verdict == ProbationVerdict::Failed) fail_pair(p.pairs[i]);
        else pass_pair(p.pairs[i]);
    }
    p = Probation{};
}

void rebuild(const Rebuild& job) {
    // A cache folder someone else could write is neither read nor touched.
    if (cache_dir_usable(job.cache_dir.c_str()) != 0) {
        std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        return;
    }
    const PairSources sources =
        read_pair(staged(job.vertex_cache_path, BUILDING_SUFFIX), staged(job.fragment_cache_path, BUILDING_SUFFIX));
    const GLuint program = build_program(sources);
    if (program == 0) {
        remove_pair(job, BUILDING_SUFFIX);
        return;
    }
    if (job.initial && same_sources(sources, running_sources(job))) {
        // Start-up already runs these sources; the check was the point.
        glDeleteProgram(program);
        if (cache_pair(job)) std::printf("[shaders] %s: version inicial cacheada\n", printable_for_log(job.name).c_str());
        return;
    }
    if (!job.program_slot && !job.refresh) {
        glDeleteProgram(program);  // no one would own it
        remove_pair(job, BUILDING_SUFFIX);
        return;
    }
    put_on_probation({job, program, job.program_slot ? *job.program_slot : 0});
    swap_in(job, program);
    start_watching();
    g_shader_reload.probation.trial_frames_done = 0;
    std::printf("[shaders] recargado en caliente OK\n");
}

// What a build needs to know of an entry (called with the registry locked).
Rebuild job_of(const ShaderReloadEntry& entry) { return {entry, g_shader_reload.registry.cache_dir}; }

// Takes entry `index`'s arrived pair for building (called with the registry locked).
bool take_pair(ShaderReloadEntry& entry, Rebuild* job) {
    entry.pending = 0;
    *job = job_of(entry);
    entry.initial = 0;
    return move_pair(entry, SHADER_PENDING_SUFFIX, BUILDING_SUFFIX);
}

// One pair on probation at a time, so that a slow frame points at one pair
// (called with the registry locked).
bool may_build(const ShaderReloadEntry& entry) { return !on_probation() || entry.matches_running; }

// Compared once, on the poller's thread, so the render thread never compares
// files under the lock.
bool arrived_matches_running(const ShaderReloadEntry& entry) {
    const PairSources arrived = read_pair(staged(entry.vertex_cache_path, INCOMING_SUFFIX),
                                          staged(entry.fragment_cache_path, INCOMING_SUFFIX));
    return same_sources(arrived, running_sources(entry));
}

void read_shader_manifest(const char* manifest, bool first_pass) {
    auto& registry = g_shader_reload.registry;
    const std::string cache_dir = under_lock(registry.mutex, [&] { return registry.cache_dir; });
    // A folder that someone else could plant files in is never written.
    const bool cache_usable = cache_dir_prepare(cache_dir.c_str()) == 0;
    // Each entry is copied, so that no download holds the lock.
    ShaderReloadEntry entry;
    for (int i = 0; shader_reload_entry(i, &entry); i++) {
        char version[64];
        if (!scan_manifest_version(manifest, entry.name, KEY_CAPACITY, version, sizeof version)) continue;
        if (std::strcmp(version, entry.version) == 0) continue;
        std::printf("[shaders] %s: version '%s' -> '%s'\n", printable_for_log(entry.name).c_str(),
                    printable_for_log(entry.version).c_str(), printable_for_log(version).c_str());
        const PairDownload download = cache_usable ? download_pair(entry) : PairDownload::Failed;
        if (download == PairDownload::TooLarge) {
            record_refused(i, version);
        } else if (download == PairDownload::Failed ||
                   !mark_pair(i, entry, version, first_pass, first_pass && arrived_matches_running(entry))) {
            std::fprintf(stderr, "[shaders] fallo descarga de %s\n", printable_for_log(entry.name).c_str());
        }
    }
}

}  // namespace

void shader_register(const char* name, const char* vertex_path, const char* fragment_path, GLuint* program_slot,
                     ShaderRefreshFn refresh, void* arg) {
    auto& registry = g_shader_reload.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.entry_count >= SHADER_RELOAD_CAPACITY) {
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
    copy_text(entry.vertex_path, vertex_path);
    copy_text(entry.fragment_path, fragment_path);
    entry.program_slot = program_slot;
    entry.refresh = refresh;
    entry.refresh_arg = arg;
    copy_text(entry.vertex_cache_path, (registry.cache_dir + "/" + entry.vertex_file).c_str());
    copy_text(entry.fragment_cache_path, (registry.cache_dir + "/" + entry.fragment_file).c_str());
    registry.entries[registry.entry_count++] = entry;
    const bool from_cache = cache_dir_usable(registry.cache_dir.c_str()) == 0 &&
                            (file_exists(entry.vertex_cache_path) || file_exists(entry.fragment_cache_path));
    if (from_cache && program_slot && *program_slot != 0) put_on_probation({job_of(entry), *program_slot, 0});
}

int shader_reload_init() { return manifest_poller_start(g_shader_reload.poller) ? 0 : -1; }

void shader_reload_poll_once() { manifest_poller_fetch(g_shader_reload.poller); }

ProbationVerdict probation_verdict(double since_swap_ms, double frame_ms, bool first_frame) {
    if (frame_ms > (first_frame ? PROBATION_FIRST_FRAME_MS : PROBATION_FRAME_MS)) return ProbationVerdict::Failed;
    return since_swap_ms >= PROBATION_MS ? ProbationVerdict::Passed : ProbationVerdict::Watching;
}

float shader_reload_frame_side() {
    const Probation& p = g_shader_reload.probation;
    return on_probation() && p.watching ? trial_side(p.trial_frames_done) : 1.0f;
}

void shader_reload_poll() {
    if (on_probation() && g_shader_reload.probation.watching) watch_probation();
    auto& registry = g_shader_reload.registry;
    std::unique_lock<std::mutex> lock(registry.mutex);
    for (int i = 0; i < registry.entry_count; i++) {
        if (!registry.entries[i].pending || !may_build(registry.entries[i])) continue;
        Rebuild job;
        const bool taken = take_pair(registry.entries[i], &job);
        lock.unlock();
        if (taken) rebuild(job);
        else std::fprintf(stderr, "[shaders] no se pudo leer fuente descargada\n");
        lock.lock();
    }
}

void shader_reload_frames_resume() {
    Probation& p = g_shader_reload.probation;
    if (!on_probation()) return;
    if (p.watching) p.last_frame = Clock::now();
    else start_watching();
}

void shader_reload_stop() {
    manifest_poller_stop(g_shader_reload.poller);
    // A pair still on probation stays in use for the rest of the run but never
    // reaches the cache (a cached one stays).
    Probation& p = g_shader_reload.probation;
    for (int i = 0; i < p.count; i++) {
        const PairOnProbation& pair = p.pairs[i];
        if (pair.previous == 0) continue;
        glDeleteProgram(pair.previous);
        remove_pair(pair.job, BUILDING_SUFFIX);
    }
    p = Probation{};
    auto& registry = g_shader_reload.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (int i = 0; i < registry.entry_count; i++) {
        ShaderReloadEntry& entry = registry.entries[i];
        if (!entry.pending) continue;
        entry.pending = 0;
        remove_pair(entry, SHADER_PENDING_SUFFIX);
    }
}

void shader_reload_set_cache_dir(const char* dir) {
    auto& registry = g_shader_reload.registry;
    under_lock(registry.mutex, [&] { registry.cache_dir = dir ? dir : SHADER_CACHE_DIR; });
}

void shader_reload_reset() {
    g_shader_reload.probation = Probation{};
    auto& registry = g_shader_reload.registry;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        std::memset(registry.entries, 0, sizeof registry.entries);
        registry.entry_count = 0;
        registry.cache_dir = SHADER_CACHE_DIR;
    }
    manifest_poller_reset(g_shader_reload.poller);
}

bool shader_reload_entry(int index, ShaderReloadEntry* out) {
    auto& registry = g_shader_reload.registry;
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (index < 0 || index >= registry.entry_count) return false;
    *out = registry.entries[index];
    return true;
}
