// Background music: the music thread polls the content server's playlist every
// 30 s and caches tracks in "/tmp/quillmere_music"; they decode as they play
// (stereo float, 44100 Hz), fading out and in on every change.
#pragma once

// QUILLMERE_MUSIC: "0" keeps the music off; anything else, or unset, on.
bool audio_music_enabled_setting();

// Opens and starts the playback device (render thread): 0 open or already
// open, -1 failed (logged).
int audio_init();
// Starts the music thread if the device is open and it does not run yet
// (render thread); it fetches the playlist at once and then every 30 s, and
// runs every track change.
void audio_start();
// Stops the music thread promptly (aborting a download), closes the device and
// frees the track (render thread); nothing when neither runs.
void audio_stop();
// Clamped to 0..1 (any thread); a fade in progress overwrites it step by step.
void audio_set_volume(float volume);
// Per frame (render thread): hands the end of a track to the music thread, to
// play the next (wrapping); never blocks.
void audio_poll_playback();
