// The music module's steps and test hooks, for its own source and the tests.
#pragma once

#include "audio.h"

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

// Reads a playlist manifest: 1 taken over, 0 same version (nothing changes),
// -1 rejected (no version, no tracks, no usable track; retried next poll).
// Tracks whose "file" is missing, empty or not a plain file name are skipped.
int parse_playlist_manifest(const char* text);
// 0 when the cache holds the track at its expected size or it was
// downloaded; -1 when the download failed (no file is left behind).
int ensure_track_downloaded(const Track* track);
// Decodes a whole file as the current track: 0 loaded, -1 cannot open,
// -2 no memory, -3 no frames. On failure the current track stays.
int load_ogg_to_pcm(const char* path);
// Downloads if needed, fades out, decodes and fades in track `index`. Blocks
// for the download, the decode and the fades (music thread).
void play_track(int index);

struct ma_device;
// The device callback: the current track at the master volume (16.16 fixed
// point), silence when there is none; marks the end of the track.
void data_callback(ma_device* device, void* output, const void* input, uint32_t frame_count);

// Test hooks. None of them may be called while the music thread runs, except
// the readers.
struct AudioTestState {
    int track_count;
    int current_track;
    bool pcm_present;
    uint64_t pcm_frames;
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
// Installs interleaved stereo frames as the current track, as a finished decode would.
void audio_test_feed_pcm(const float* samples, uint64_t frames);
void audio_test_set_current_track(int index);
