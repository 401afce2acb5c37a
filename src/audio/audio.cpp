#include "audio.h"
#include "audio_internal.h"

#include "base.h"
#include "cache_dir.h"
#include "content.h"
#include "json_scan.h"
#include "manifest_poller.h"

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

constexpr const char* MUSIC_CACHE_DIR = "/tmp/quillmere_music";
constexpr KeyScan PLAYLIST_KEYS = {128, "\t\n "};
constexpr int FADE_STEPS = 20;
// Frames decoded to learn that a file holds any at all.
constexpr ma_uint64 PROBE_FRAMES = 1024;

// What the device callback pulls from: a decoder on the cached file or, in the
// tests, frames in memory.
using TrackSource = std::unique_ptr<ma_data_source, void (*)(ma_data_source*)>;

void free_decoder(ma_data_source* source) {
    auto* decoder = static_cast<ma_decoder*>(source);
    ma_decoder_uninit(decoder);
    delete decoder;
}

// Frames in memory (tests), kept here: the library's own copying buffer writes
// over its first frame.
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

void read_playlist(const char* manifest, bool first_pass);
void hand_over_track_end();

constexpr ManifestKind MUSIC_MANIFEST = {"audio", "/music/manifest.json", std::chrono::seconds(30),
                                         "[audio] no se pudo descargar manifest\n", read_playlist,
                                         hand_over_track_end};

struct MusicState {
    // Held by the device callback while it decodes, and to swap the track;
    // taken before `shared`'s lock, never after it. The render thread never
    // takes it.
    struct TrackSlot {
        std::mutex mutex;
        TrackSource source = no_source();
    } track;
    // Shared by the render thread, the music thread and the device thread.
    struct Shared {
        std::mutex mutex;
        char playlist_version[64] = {};
        Track tracks[AUDIO_MAX_TRACKS] = {};
        int track_count = 0;
        int current_track = -1;
        bool track_present = false;  // the track slot holds a track
        bool track_ended = false;    // ... which the callback has played to its end
        uint64_t track_frames = 0;   // its length as the decoder tells it, 0 when unknown
        uint64_t cursor = 0;         // frames of it played
        float volume = 0.5f;
        bool end_passed_on = false;  // the end of the track was handed to the music thread
        bool advance_requested = false;
        std::string cache_dir = MUSIC_CACHE_DIR;
    } shared;
    // Render thread only.
    struct Device {
        bool open = false;
        ma_device device;
        ma_context context;
        bool context_open = false;
        bool null_backend = false;
    } device;
    // The music thread.
    ManifestPoller poller{MUSIC_MANIFEST};
    std::atomic<int> fade_step_ms{50};
};
MusicState g_music;

std::string cache_dir() {
    auto& shared = g_music.shared;
    return under_lock(shared.mutex, [&] { return shared.cache_dir; });
}

// Returns the source it replaces, for the caller to free outside the locks:
// the callback can no longer reach it.
TrackSource install_source(TrackSource source, uint64_t frames) {
    auto& track = g_music.track;
    auto& shared = g_music.shared;
    std::lock_guard<std::mutex> source_lock(track.mutex);
    std::lock_guard<std::mutex> lock(shared.mutex);
    track.source.swap(source);
    shared.track_present = track.source != nullptr;
    shared.track_ended = false;
    shared.track_frames = frames;
    shared.cursor = 0;
    shared.end_passed_on = false;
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

// False when a first block holds no frame, or the file cannot be read from its
// start again after it.
bool holds_frames(ma_decoder* decoder) {
    float block[PROBE_FRAMES * AUDIO_CHANNELS];
    ma_uint64 read = 0;
    ma_decoder_read_pcm_frames(decoder, block, PROBE_FRAMES, &read);
    return read > 0 && ma_decoder_seek_to_pcm_frame(decoder, 0) == MA_SUCCESS;
}

// Fills `track` from one object; false when it is to be skipped.
bool read_track(JsonSpan object, const std::string& dir, Track* track) {
    *track = Track{};
    read_string_value(PLAYLIST_KEYS.value(object, "file"), track->file, sizeof track->file);
    read_string_value(PLAYLIST_KEYS.value(object, "title"), track->title, sizeof track->title);
    copy_text(track->title, printable_for_log(track->title).c_str());  // the title only goes to the log
    read_number_value(PLAYLIST_KEYS.value(object, "duration_seconds"), &track->duration_seconds);
    read_number_value(PLAYLIST_KEYS.value(object, "size"), &track->size);  // truncated, saturating
    // The name becomes a cache path: one plain path segment or nothing.
    if (!safe_file_name(track->file)) return false;
    const std::string path = dir + "/" + track->file;
    if (path.size() >= sizeof track->path) return false;
    std::memcpy(track->path, path.c_str(), path.size() + 1);
    return true;
}

// 21 steps from or to `volume`, each a volume and then a pause that a stop
// cuts short.
void fade(float volume, bool in) {
    auto& shared = g_music.shared;
    for (int k = 0; k <= FADE_STEPS; k++) {
        const float share = static_cast<float>(k) / FADE_STEPS;
        under_lock(shared.mutex, [&] { shared.volume = volume * (in ? share : 1.0f - share); });
        manifest_poller_sleep(g_music.poller, std::chrono::milliseconds(g_music.fade_step_ms.load()));
    }
}

void play_current_track() {
    auto& shared = g_music.shared;
    play_track(under_lock(shared.mutex, [&] { return shared.current_track; }));
}

// A new playlist plays its current track, and so does the first to arrive: the
// music starts with it.
void read_playlist(const char* manifest, bool first_pass) {
    cache_dir_prepare(cache_dir().c_str());
    const int parsed = parse_playlist_manifest(manifest);
    if (parsed == 1 || first_pass) play_current_track();
}

void hand_over_track_end() {
    auto& shared = g_music.shared;
    if (under_lock(shared.mutex, [&] { return std::exchange(shared.advance_requested, false); })) play_current_track();
}

// s x volume in 16.16 fixed point. The product needs 64 bits: at full scale
// (1.0 x 1.0) it is 2^32. Samples are held where their 16.16 form fits 32 bits.
float scale_sample(float sample, int64_t volume_16_16) {
    if (std::isnan(sample)) return 0.0f;
    const int64_t s = static_cast<int32_t>(std::clamp(sample, -32767.0f, 32767.0f) * 65536.0f);
    return static_cast<float>((s * volume_16_16) >> 16) / 65536.0f;
}

void close_context() {
    auto& device = g_music.device;
    if (device.context_open) ma_context_uninit(&device.context);
    device.context_open = false;
}

}  // namespace

bool audio_music_enabled_setting() {
    const char* value = std::getenv("QUILLMERE_MUSIC");
    return !(value && std::strcmp(value, "0") == 0);
}

int parse_playlist_manifest(const char* text) {
    auto& shared = g_music.shared;
    if (!text) return -1;
    char version[64];
    if (!read_string_value(PLAYLIST_KEYS.value(text, "version"), version, sizeof version)) return -1;
    char old_version[64];
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (std::strcmp(version, shared.playlist_version) == 0) return 0;
        std::memcpy(old_version, shared.playlist_version, sizeof old_version);
    }
    std::printf("[audio] playlist version: '%s' -> '%s'\n", printable_for_log(old_version).c_str(),
                printable_for_log(version).c_str());

    const std::string dir = cache_dir();
    Track table[AUDIO_MAX_TRACKS];
    int kept = 0;
    json_each_object(PLAYLIST_KEYS.value(text, "tracks"), [&](JsonSpan object) {
        if (read_track(object, dir, &table[kept])) {
            std::printf("[audio] track %d: %s (%.0fs)\n", kept, table[kept].title, table[kept].duration_seconds);
            kept++;
        }
        return kept < AUDIO_MAX_TRACKS;
    });
    if (kept == 0) return -1;  // the version stays, so the next poll reads it again

    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        std::copy(table, table + kept, shared.tracks);
        shared.track_count = kept;
        std::memcpy(shared.playlist_version, version, sizeof version);
        if (shared.current_track < 0 || shared.current_track >= kept) shared.current_track = 0;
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
    auto& shared = g_music.shared;
    const auto [volume, playing] =
        under_lock(shared.mutex, [&] { return std::pair(shared.volume, shared.track_present); });
    bool faded_out = false;
    for (int tried = 0;; tried++) {
        Track track;
        int count;
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            count = shared.track_count;
            if (index < 0 || index >= count || tried >= count) break;
            track = shared.tracks[index];
        }
        if (ensure_track_downloaded(&track) != 0) break;
        if (playing && !std::exchange(faded_out, true)) fade(volume, false);
        const int loaded = open_track(track.path);
        if (loaded == 0) std::printf("[audio] >> reproduciendo: %s\n", track.title);
        if (loaded != TRACK_REFUSED) break;
        index = (index + 1) % count;
        under_lock(shared.mutex, [&] { shared.current_track = index; });
    }
    // The fade-in runs whatever came of it, so a failed track still gets its volume back.
    fade(volume, true);
}

void data_callback(ma_device*, void* output, const void*, uint32_t frame_count) {
    auto& track = g_music.track;
    auto& shared = g_music.shared;
    float* out = static_cast<float*>(output);
    std::fill(out, out + static_cast<size_t>(frame_count) * AUDIO_CHANNELS, 0.0f);
    ma_uint64 frames = 0;
    int64_t volume = 0;
    {
        std::lock_guard<std::mutex> source_lock(track.mutex);
        if (!track.source || under_lock(shared.mutex, [&] { return shared.track_ended; })) return;
        ma_data_source_read_pcm_frames(track.source.get(), out, frame_count, &frames);
        std::lock_guard<std::mutex> lock(shared.mutex);
        volume = static_cast<uint32_t>(shared.volume * 65536.0f);
        shared.cursor += frames;
        if (frames < frame_count) {
            // The end: the track stays until the next one replaces it.
            shared.track_ended = true;
            shared.cursor = 0;
        }
    }
    for (size_t i = 0; i < frames * AUDIO_CHANNELS; i++) out[i] = scale_sample(out[i], volume);
}

int audio_init() {
    auto& device = g_music.device;
    if (device.open) return 0;
    const auto failed = [](const char* step, ma_result result) {
        std::fprintf(stderr, "[audio] %s fallo: %d\n", step, result);
        close_context();
        return -1;
    };
    ma_context* context = nullptr;
    if (device.null_backend) {
        const ma_backend backends[] = {ma_backend_null};
        const ma_result result = ma_context_init(backends, 1, nullptr, &device.context);
        if (result != MA_SUCCESS) return failed("ma_device_init", result);
        device.context_open = true;
        context = &device.context;
    }
    ma_device_config config = ma_device_config_init(ma_device_type_playback);
    config.playback.format = ma_format_f32;
    config.playback.channels = AUDIO_CHANNELS;
    config.sampleRate = AUDIO_SAMPLE_RATE;
    config.dataCallback = data_callback;
    ma_result result = ma_device_init(context, &config, &device.device);
    if (result != MA_SUCCESS) return failed("ma_device_init", result);
    if (ma_device_get_state(&device.device) != ma_device_state_started) {
        result = ma_device_start(&device.device);
        if (result != MA_SUCCESS) {
            ma_device_uninit(&device.device);
            return failed("ma_device_start", result);
        }
    }
    device.open = true;
    std::printf("[audio] inicializado (device + curl OK)\n");
    return 0;
}

void audio_start() {
    if (g_music.device.open) manifest_poller_start(g_music.poller);
}

void audio_stop() {
    auto& device = g_music.device;
    if (!manifest_poller_running(g_music.poller) && !device.open) return;
    manifest_poller_stop(g_music.poller);
    // The device goes first: its callback must not outlive the buffer.
    if (device.open) {
        ma_device_uninit(&device.device);
        close_context();
        device.open = false;
    }
    install_source(no_source(), 0);
}

void audio_set_volume(float volume) {
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    auto& shared = g_music.shared;
    under_lock(shared.mutex, [&] { shared.volume = volume; });
}

void audio_poll_playback() {
    auto& shared = g_music.shared;
    int ended;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Once per end of a track played through: one that then fails to load
        // waits for the next trigger instead of being retried every frame.
        if (!shared.track_present || !shared.track_ended || shared.track_count <= 0 || shared.end_passed_on ||
            shared.current_track < 0) {
            return;
        }
        ended = shared.current_track;
        shared.current_track = (ended + 1) % shared.track_count;
        shared.end_passed_on = true;
        shared.advance_requested = true;
    }
    manifest_poller_wake(g_music.poller);
    std::printf("[audio] track %d termino, avanzando al siguiente\n", ended);
}

AudioTestState audio_test_state() {
    auto& shared = g_music.shared;
    std::lock_guard<std::mutex> lock(shared.mutex);
    AudioTestState state = {shared.track_count,  shared.current_track, shared.track_present, shared.track_ended,
                            shared.track_frames, shared.cursor,        shared.volume,        {}};
    std::memcpy(state.playlist_version, shared.playlist_version, sizeof state.playlist_version);
    return state;
}

Track audio_test_track(int index) {
    auto& shared = g_music.shared;
    std::lock_guard<std::mutex> lock(shared.mutex);
    return index >= 0 && index < shared.track_count ? shared.tracks[index] : Track{};
}

void audio_test_reset() {
    install_source(no_source(), 0);
    auto& shared = g_music.shared;
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.playlist_version[0] = '\0';
    std::memset(shared.tracks, 0, sizeof shared.tracks);
    shared.track_count = 0;
    shared.current_track = -1;
    shared.volume = 0.5f;
    shared.advance_requested = false;
}

void audio_test_set_cache_dir(const char* dir) {
    auto& shared = g_music.shared;
    under_lock(shared.mutex, [&] { shared.cache_dir = dir ? dir : MUSIC_CACHE_DIR; });
}

void audio_test_set_fade_step_ms(int ms) { g_music.fade_step_ms = ms; }

void audio_test_use_null_backend(bool on) { g_music.device.null_backend = on; }

void audio_test_feed_pcm(const float* samples, uint64_t frames) {
    auto* track = new MemoryTrack{{}, new float[frames * AUDIO_CHANNELS]};
    std::copy(samples, samples + frames * AUDIO_CHANNELS, track->samples);
    const ma_audio_buffer_config config =
        ma_audio_buffer_config_init(ma_format_f32, AUDIO_CHANNELS, frames, track->samples, nullptr);
    if (ma_audio_buffer_init(&config, &track->buffer) != MA_SUCCESS) std::abort();
    install_source(TrackSource(&track->buffer, free_memory_track), frames);
}

void audio_test_set_current_track(int index) {
    auto& shared = g_music.shared;
    under_lock(shared.mutex, [&] { shared.current_track = index; });
}
