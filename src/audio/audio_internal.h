// The music module's steps and test hooks, for its own source and the tests.
#pragma once

#include "audio.h"

#include <cstddef>
#include <cstdint>

inline constexpr int AUDIO_MAX_TRACKS = 32;
inline constexpr int AUDIO_SAMPLE_RATE = 44100;
inline constexpr int AUDIO_CHANNELS = 2;

// One playlist entry.
struct Track {
    char file[128];           // file name on the server and in the cache folder
    char title[128];          // for the log
    double duration_seconds;  // for the log
    int32_t size;             // expected file size in bytes: the cache check
    char path[256];           // cache file path
};

// 1 taken over, 0 same version (nothing changes), -1 rejected (no version or
// no usable track; retried next poll). Tracks whose "file" is missing, empty
// or not a plain file name are skipped.
int parse_playlist_manifest(const char* text);
// 0 when the cache holds the track at its expected size or it was downloaded;
// -1 failed (no file left behind).
int ensure_track_downloaded(const Track* track);
// Bounds of a track the client plays; a file outside them is refused.
inline constexpr uint32_t TRACK_MIN_SAMPLE_RATE = 8000;
inline constexpr uint32_t TRACK_MAX_SAMPLE_RATE = 192000;
inline constexpr uint32_t TRACK_MAX_SECONDS = 20 * 60;
inline constexpr int TRACK_REFUSED = -4;

// A file's format as stored, before it is converted for the device.
struct TrackFormat {
    uint32_t sample_rate;
    uint32_t channels;
    uint64_t frames;      // the length the file claims, 0 when it does not tell
    uint64_t file_bytes;
    bool wave;            // a RIFF/WAVE file, whose length must fit its bytes
};
// True, with what was exceeded written to `out`, when the format is outside
// the bounds above, has no channel or more than 2, or is a wave file claiming
// more frames than its bytes can hold.
bool track_format_problem(const TrackFormat& format, char* out, size_t size);
// The current track, decoded block by block as it plays: 0 playing, -1 cannot
// open, -2 no memory, -3 no frames, TRACK_REFUSED outside the bounds (logged
// with what was exceeded). On failure the current track stays.
int open_track(const char* path);
// Downloads if needed, fades out, opens, fades in; a refused track is skipped
// for the next, once round the playlist at most. Blocks for the download and
// the fades (music thread).
void play_track(int index);

struct ma_device;
// The current track at the master volume (16.16 fixed point), silence when
// there is none; marks the track's end.
void data_callback(ma_device* device, void* output, const void* input, uint32_t frame_count);

// Test hooks; only the readers may be called while the music thread runs.
struct AudioTestState {
    int track_count;
    int current_track;
    bool track_present;
    bool track_ended;
    uint64_t track_frames;
    uint64_t cursor;
    float volume;
    char playlist_version[64];
};
AudioTestState audio_test_state();
// Copy of playlist entry `index` (a cleared entry when out of range).
Track audio_test_track(int index);
// Back to the start values: no playlist, no track, volume 0.5.
void audio_test_reset();
// Cache folder for tracks; null restores "/tmp/quillmere_music".
void audio_test_set_cache_dir(const char* dir);
// Length of one of the 21 fade steps (50 ms in the game).
void audio_test_set_fade_step_ms(int ms);
// Opens the device on the audio library's null backend only.
void audio_test_use_null_backend(bool on);
// Installs interleaved stereo frames as the current track, as an opened file would.
void audio_test_feed_pcm(const float* samples, uint64_t frames);
void audio_test_set_current_track(int index);
