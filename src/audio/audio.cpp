#include "audio.h"
#include "audio_internal.h"

#include "base.h"
#include "cache_dir.h"
#include "content.h"
#include "json_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <miniaudio.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* MUSIC_CACHE_DIR = "/tmp/quillmere_music";
constexpr auto POLL_PERIOD = std::chrono::seconds(30);
constexpr KeyScan KEYS = {128, "\t\n "};
constexpr int FADE_STEPS = 20;
// Frames decoded to learn that a file holds any at all.
constexpr ma_uint64 PROBE_FRAMES = 1024;

// A track being played: a stream the device callback pulls from, a decoder
// on the cached file or, in the tests, frames in memory.
using TrackSource = std::unique_ptr<ma_data_source, void (*)(ma_data_source*)>;

void free_decoder(ma_data_source* source) {
    auto* decoder = static_cast<ma_decoder*>(source);
    ma_decoder_uninit(decoder);
    delete decoder;
}

// Frames in memory as a track (tests). The library's own copying buffer
// writes over its first frame, so the frames are kept here instead.
struct MemoryTrack {
    ma_audio_buffer buffer;  // first: the track's data source is its address
    float* samples;
    ~MemoryTrack() {
        ma_audio_buffer_uninit(&buffer);
        delete[] samples;
    }
};
static_assert(std::is_standard_layout_v<MemoryTrack>);

void free_memory_track(ma_data_source* source) { delete reinterpret_cast<MemoryTrack*>(source); }

TrackSource no_source() {
    return TrackSource(nullptr, [](ma_data_source*) {});
}

// Held by the device callback while it decodes, and to swap the track. Taken
// before g_mtx, never after it; the render thread never takes it.
std::mutex g_source_mtx;
TrackSource g_source = no_source();

// Shared by the render thread, the music thread and the device thread.
std::mutex g_mtx;
char g_playlist_version[64];
Track g_tracks[AUDIO_MAX_TRACKS];
int g_track_count = 0;
int g_current_track = -1;
bool g_track_present = false;  // g_source holds a track
bool g_track_ended = false;    // ... which the callback has played to its end
uint64_t g_track_frames = 0;   // its length as the decoder tells it, 0 when unknown
uint64_t g_cursor = 0;         // frames of it played
float g_volume = 0.5f;
bool g_end_passed_on = false;  // the end of the track was handed to the music thread
bool g_advance_requested = false;
std::string g_cache_dir = MUSIC_CACHE_DIR;

// Render thread only.
int g_initialized = 0;
ma_device g_device;
ma_context g_context;
bool g_context_open = false;
bool g_null_backend = false;
Poller g_poller;  // the music thread; woken by the render thread at the end of a track

// Music thread only; set by audio_start before the thread exists.
Clock::time_point g_next_poll;
bool g_thread_fresh = false;
bool g_manifest_fetched = false;

std::atomic<int> g_fade_step_ms{50};

std::string cache_dir() { return under_lock(g_mtx, [] { return g_cache_dir; }); }

// Makes `source` the track, from its start. Returns the one it replaces, for
// the caller to free outside the locks: the callback can no longer reach it.
TrackSource install_source(TrackSource source, uint64_t frames) {
    std::lock_guard<std::mutex> source_lock(g_source_mtx);
    std::lock_guard<std::mutex> lock(g_mtx);
    g_source.swap(source);
    g_track_present = g_source != nullptr;
    g_track_ended = false;
    g_track_frames = frames;
    g_cursor = 0;
    g_end_passed_on = false;
    return source;
}

// The file's own format, as its decoder reads it before any conversion.
TrackFormat stored_format(ma_decoder* decoder, const char* path) {
    TrackFormat format = {};
    ma_data_source_get_data_format(decoder->pBackend, nullptr, &format.channels, &format.sample_rate, nullptr, 0);
    ma_uint64 frames = 0;
    if (ma_data_source_get_length_in_pcm_frames(decoder->pBackend, &frames) == MA_SUCCESS) format.frames = frames;
    struct stat st;
    if (stat(path, &st) == 0) format.file_bytes = static_cast<uint64_t>(st.st_size);
    char magic[12] = {};
    if (const FilePtr f{std::fopen(path, "rb")}) {
        format.wave = std::fread(magic, 1, sizeof magic, f.get()) == sizeof magic &&
                      std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0;
    }
    return format;
}

// Decodes a first block and goes back to the start: false when the file
// holds no frame (or cannot be read from its start again).
bool holds_frames(ma_decoder* decoder) {
    float block[PROBE_FRAMES * AUDIO_CHANNELS];
    ma_uint64 read = 0;
    ma_decoder_read_pcm_frames(decoder, block, PROBE_FRAMES, &read);
    return read > 0 && ma_decoder_seek_to_pcm_frame(decoder, 0) == MA_SUCCESS;
}

// Fills `track` from one object; false when it is to be skipped.
bool read_track(JsonSpan object, const std::string& dir, Track* track) {
    *track = Track{};
    read_string_value(KEYS.value(object, "file"), track->file, sizeof track->file);
    read_string_value(KEYS.value(object, "title"), track->title, sizeof track->title);
    copy_text(track->title, printable_for_log(track->title).c_str());  // the title only goes to the log
    read_number_value(KEYS.value(object, "duration_seconds"), &track->duration_seconds);
    read_number_value(KEYS.value(object, "size"), &track->size);  // truncated, saturating
    // The name becomes a cache path: one plain path segment or nothing.
    if (!safe_file_name(track->file)) return false;
    const std::string path = dir + "/" + track->file;
    if (path.size() >= sizeof track->path) return false;
    std::memcpy(track->path, path.c_str(), path.size() + 1);
    return true;
}

// A fade out or in from or to `volume` in 21 steps, each a volume and then a
// pause that a stop cuts short.
void fade(float volume, bool in) {
    for (int k = 0; k <= FADE_STEPS; k++) {
        const float share = static_cast<float>(k) / FADE_STEPS;
        under_lock(g_mtx, [&] { g_volume = volume * (in ? share : 1.0f - share); });
        g_poller.sleep_for(std::chrono::milliseconds(g_fade_step_ms.load()));
    }
}

void play_current_track() { play_track(under_lock(g_mtx, [] { return g_current_track; })); }

void poll_manifest() {
    char url[512];
    std::snprintf(url, sizeof url, "%s/music/manifest.json", content_base_url());
    HttpBuffer manifest;
    if (!content_fetch(url, nullptr, MANIFEST_TRANSFER, &manifest, true).ok()) {
        std::fprintf(stderr, "[audio] no se pudo descargar manifest\n");
        return;
    }
    const int parsed = parse_playlist_manifest(manifest.data);
    http_buffer_free(&manifest);
    const bool first = !std::exchange(g_manifest_fetched, true);
    if (parsed == 1 || first) play_current_track();
}

// One pass of the music thread: at its start, every poll period, and when
// the render thread hands over the end of a track (a wake, which may find the
// manifest not due yet).
void music_pass() {
    if (std::exchange(g_thread_fresh, false)) cache_dir_prepare(cache_dir().c_str());
    if (under_lock(g_mtx, [] { return std::exchange(g_advance_requested, false); })) play_current_track();
    if (Clock::now() >= g_next_poll) {
        poll_manifest();
        g_next_poll = Clock::now() + POLL_PERIOD;
    }
}

// s x volume in 16.16 fixed point. The product needs 64 bits: at full scale
// (1.0 x 1.0) it is 2^32. Samples are held where their 16.16 form fits 32 bits.
float scale_sample(float sample, int64_t volume_16_16) {
    if (std::isnan(sample)) return 0.0f;
    const int64_t s = static_cast<int32_t>(std::clamp(sample, -32767.0f, 32767.0f) * 65536.0f);
    return static_cast<float>((s * volume_16_16) >> 16) / 65536.0f;
}

void close_context() {
    if (g_context_open) ma_context_uninit(&g_context);
    g_context_open = false;
}

}  // namespace

bool audio_music_enabled_setting() {
    const char* value = std::getenv("QUILLMERE_MUSIC");
    return !(value && std::strcmp(value, "0") == 0);
}

int parse_playlist_manifest(const char* text) {
    if (!text) return -1;
    char version[64];
    if (!read_string_value(KEYS.value(text, "version"), version, sizeof version)) return -1;
    char old_version[64];
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (std::strcmp(version, g_playlist_version) == 0) return 0;
        std::memcpy(old_version, g_playlist_version, sizeof old_version);
    }
    std::printf("[audio] playlist version: '%s' -> '%s'\n", printable_for_log(old_version).c_str(),
                printable_for_log(version).c_str());

    const std::string dir = cache_dir();
    Track table[AUDIO_MAX_TRACKS];
    int kept = 0;
    json_each_object(KEYS.value(text, "tracks"), [&](JsonSpan object) {
        if (read_track(object, dir, &table[kept])) {
            std::printf("[audio] track %d: %s (%.0fs)\n", kept, table[kept].title, table[kept].duration_seconds);
            kept++;
        }
        return kept < AUDIO_MAX_TRACKS;
    });
    if (kept == 0) return -1;  // the version stays, so the next poll reads it again

    {
        std::lock_guard<std::mutex> lock(g_mtx);
        std::copy(table, table + kept, g_tracks);
        g_track_count = kept;
        std::memcpy(g_playlist_version, version, sizeof version);
        if (g_current_track < 0 || g_current_track >= kept) g_current_track = 0;
    }
    std::printf("[audio] playlist actualizada: %d tracks, version %s\n", kept, printable_for_log(version).c_str());
    return 1;
}

int ensure_track_downloaded(const Track* track) {
    const std::string dir = cache_dir();
    const bool cache_usable = cache_dir_usable(dir.c_str()) == 0;
    struct stat st;
    if (cache_usable && stat(track->path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == track->size) return 0;

    char url[512];
    std::snprintf(url, sizeof url, "%s%s%s", content_base_url(), "/music/", form_encode(track->file).c_str());
    std::printf("[audio] descargando %s ...\n", track->title);
    if (!cache_usable || !content_download(url, track->path, TRACK_TRANSFER).ok()) {
        std::fprintf(stderr, "[audio] fallo descarga %s\n", url);
        return -1;
    }
    std::printf("[audio] descargado OK: %s (%d bytes)\n", track->title, track->size);
    return 0;
}

bool track_format_problem(const TrackFormat& format, char* out, size_t size) {
    const auto say = [&](const char* what, unsigned long long value, const char* relation, unsigned long long limit,
                         const char* unit) {
        std::snprintf(out, size, "%s: %llu%s %s %llu%s", what, value, unit, relation, limit, unit);
        return true;
    };
    if (format.sample_rate < TRACK_MIN_SAMPLE_RATE) {
        return say("frecuencia", format.sample_rate, "<", TRACK_MIN_SAMPLE_RATE, " Hz");
    }
    if (format.sample_rate > TRACK_MAX_SAMPLE_RATE) {
        return say("frecuencia", format.sample_rate, ">", TRACK_MAX_SAMPLE_RATE, " Hz");
    }
    if (format.channels < 1 || format.channels > AUDIO_CHANNELS) {
        return say("canales", format.channels, format.channels < 1 ? "<" : ">", format.channels < 1 ? 1 : AUDIO_CHANNELS,
                   "");
    }
    if (format.frames > static_cast<uint64_t>(TRACK_MAX_SECONDS) * format.sample_rate) {
        return say("duracion", format.frames / format.sample_rate, ">", TRACK_MAX_SECONDS, " s");
    }
    // No wave encoding takes less than 4 bits a sample.
    const uint64_t least_bytes = format.frames / 2 * format.channels;
    if (format.wave && least_bytes > format.file_bytes) {
        return say("longitud", format.frames, ">", format.file_bytes * 2 / format.channels, " frames");
    }
    return false;
}

int open_track(const char* path) {
    const ma_decoder_config config = ma_decoder_config_init(ma_format_f32, AUDIO_CHANNELS, AUDIO_SAMPLE_RATE);
    std::unique_ptr<ma_decoder> decoder(new (std::nothrow) ma_decoder);
    if (!decoder) return -2;
    const ma_result opened = ma_decoder_init_file(path, &config, decoder.get());
    if (opened != MA_SUCCESS) {
        std::fprintf(stderr, "[audio] no pudo abrir %s (ma=%d)\n", path, opened);
        return -1;
    }
    TrackSource source(decoder.release(), free_decoder);
    auto* stream = static_cast<ma_decoder*>(source.get());
    char problem[128];
    if (track_format_problem(stored_format(stream, path), problem, sizeof problem)) {
        std::fprintf(stderr, "[audio] %s rechazada, %s\n", printable_for_log(file_name_part(path)).c_str(), problem);
        return TRACK_REFUSED;
    }
    if (!holds_frames(stream)) {
        std::fprintf(stderr, "[audio] 0 frames leidos de %s\n", path);
        return -3;
    }
    ma_uint64 frames = 0;
    ma_decoder_get_length_in_pcm_frames(stream, &frames);
    install_source(std::move(source), frames);
    std::printf("[audio] cargado %s (%llu frames, %.1fs)\n", path, static_cast<unsigned long long>(frames),
                static_cast<double>(frames) / AUDIO_SAMPLE_RATE);
    return 0;
}

void play_track(int index) {
    const auto [volume, playing] = under_lock(g_mtx, [] { return std::pair(g_volume, g_track_present); });
    bool faded_out = false;
    // A refused track is skipped for the next one, once round the playlist at most.
    for (int tried = 0;; tried++) {
        Track track;
        int count;
        {
            std::lock_guard<std::mutex> lock(g_mtx);
            count = g_track_count;
            if (index < 0 || index >= count || tried >= count) break;
            track = g_tracks[index];
        }
        if (ensure_track_downloaded(&track) != 0) break;
        if (playing && !std::exchange(faded_out, true)) fade(volume, false);
        const int loaded = open_track(track.path);
        if (loaded == 0) std::printf("[audio] >> reproduciendo: %s\n", track.title);
        if (loaded != TRACK_REFUSED) break;
        index = (index + 1) % count;
        under_lock(g_mtx, [index] { g_current_track = index; });
    }
    // The fade-in runs whatever came of it, so a failed track still gets its volume back.
    fade(volume, true);
}

void data_callback(ma_device*, void* output, const void*, uint32_t frame_count) {
    float* out = static_cast<float*>(output);
    std::fill(out, out + static_cast<size_t>(frame_count) * AUDIO_CHANNELS, 0.0f);
    ma_uint64 frames = 0;
    int64_t volume = 0;
    {
        // The decode holds only the track's own lock: the render thread never waits for it.
        std::lock_guard<std::mutex> source_lock(g_source_mtx);
        if (!g_source || under_lock(g_mtx, [] { return g_track_ended; })) return;
        ma_data_source_read_pcm_frames(g_source.get(), out, frame_count, &frames);
        std::lock_guard<std::mutex> lock(g_mtx);
        volume = static_cast<uint32_t>(g_volume * 65536.0f);
        g_cursor += frames;
        if (frames < frame_count) {
            // The end: the track stays until the next one replaces it.
            g_track_ended = true;
            g_cursor = 0;
        }
    }
    for (size_t i = 0; i < frames * AUDIO_CHANNELS; i++) out[i] = scale_sample(out[i], volume);
}

int audio_init() {
    if (g_initialized) return 0;
    ma_context* context = nullptr;
    if (g_null_backend) {
        const ma_backend backends[] = {ma_backend_null};
        const ma_result result = ma_context_init(backends, 1, nullptr, &g_context);
        if (result != MA_SUCCESS) {
            std::fprintf(stderr, "[audio] ma_device_init fallo: %d\n", result);
            return -1;
        }
        g_context_open = true;
        context = &g_context;
    }
    ma_device_config config = ma_device_config_init(ma_device_type_playback);
    config.playback.format = ma_format_f32;
    config.playback.channels = AUDIO_CHANNELS;
    config.sampleRate = AUDIO_SAMPLE_RATE;
    config.dataCallback = data_callback;
    ma_result result = ma_device_init(context, &config, &g_device);
    if (result != MA_SUCCESS) {
        std::fprintf(stderr, "[audio] ma_device_init fallo: %d\n", result);
        close_context();
        return -1;
    }
    if (ma_device_get_state(&g_device) != ma_device_state_started) {
        result = ma_device_start(&g_device);
        if (result != MA_SUCCESS) {
            std::fprintf(stderr, "[audio] ma_device_start fallo: %d\n", result);
            ma_device_uninit(&g_device);
            close_context();
            return -1;
        }
    }
    g_initialized = 1;
    std::printf("[audio] inicializado (device + curl OK)\n");
    return 0;
}

void audio_start() {
    if (!g_initialized || g_poller.running()) return;
    g_next_poll = Clock::now();
    g_thread_fresh = true;
    g_manifest_fetched = false;
    content_start_polling(g_poller, "audio", music_pass, POLL_PERIOD);
}

void audio_stop() {
    if (!g_poller.running() && !g_initialized) return;
    g_poller.stop();
    // The device goes first: its callback must not outlive the buffer.
    if (g_initialized) {
        ma_device_uninit(&g_device);
        close_context();
        g_initialized = 0;
    }
    install_source(no_source(), 0);
}

void audio_set_volume(float volume) {
    if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
    if (volume > 1.0f) volume = 1.0f;
    under_lock(g_mtx, [volume] { g_volume = volume; });
}

void audio_poll_playback() {
    int ended;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        // Only a buffer that was played to its end, once per end: a track that
        // then fails to load waits for the next trigger instead of being
        // retried every frame.
        if (!g_track_present || !g_track_ended || g_track_count <= 0 || g_end_passed_on || g_current_track < 0) return;
        ended = g_current_track;
        g_current_track = (ended + 1) % g_track_count;
        g_end_passed_on = true;
        g_advance_requested = true;
    }
    g_poller.wake();
    std::printf("[audio] track %d termino, avanzando al siguiente\n", ended);
}

AudioTestState audio_test_state() {
    std::lock_guard<std::mutex> lock(g_mtx);
    AudioTestState state = {g_track_count, g_current_track, g_track_present, g_track_ended,
                            g_track_frames, g_cursor, g_volume, {}};
    std::memcpy(state.playlist_version, g_playlist_version, sizeof state.playlist_version);
    return state;
}

Track audio_test_track(int index) {
    std::lock_guard<std::mutex> lock(g_mtx);
    return index >= 0 && index < g_track_count ? g_tracks[index] : Track{};
}

void audio_test_reset() {
    install_source(no_source(), 0);
    std::lock_guard<std::mutex> lock(g_mtx);
    g_playlist_version[0] = '\0';
    std::memset(g_tracks, 0, sizeof g_tracks);
    g_track_count = 0;
    g_current_track = -1;
    g_volume = 0.5f;
    g_advance_requested = false;
}

void audio_test_set_cache_dir(const char* dir) {
    under_lock(g_mtx, [dir] { g_cache_dir = dir ? dir : MUSIC_CACHE_DIR; });
}

void audio_test_set_fade_step_ms(int ms) { g_fade_step_ms = ms; }

void audio_test_use_null_backend(bool on) { g_null_backend = on; }

void audio_test_feed_pcm(const float* samples, uint64_t frames) {
    auto* track = new MemoryTrack{{}, new float[frames * AUDIO_CHANNELS]};
    std::copy(samples, samples + frames * AUDIO_CHANNELS, track->samples);
    const ma_audio_buffer_config config =
        ma_audio_buffer_config_init(ma_format_f32, AUDIO_CHANNELS, frames, track->samples, nullptr);
    if (ma_audio_buffer_init(&config, &track->buffer) != MA_SUCCESS) std::abort();
    install_source(TrackSource(&track->buffer, free_memory_track), frames);
}

void audio_test_set_current_track(int index) { under_lock(g_mtx, [index] { g_current_track = index; }); }
