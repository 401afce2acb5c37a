// Background music: a playlist on the content server, polled every 30 s by
// the music thread; tracks cached in "/tmp/quillmere_music", decoded while
// they play, a block at a time, through a stereo float device at 44100 Hz
// with a master volume, fading out and in on every track change.
#pragma once

// QUILLMERE_MUSIC: "0" keeps the music off; anything else, or unset, on.
bool audio_music_enabled_setting();

// Opens and starts the playback device (render thread): 0 open or already
// open, -1 when the device cannot be opened or started (logged).
int audio_init();
// Starts the music thread when the device is open and the thread is not
// running yet (render thread). The thread fetches the playlist at once and
// then every 30 s, and runs every track change.
void audio_start();
// Stops the music thread promptly (a download in progress is aborted),
// closes the device and frees the track (render thread). Does nothing when
// neither runs.
void audio_stop();
// Master volume, clamped to 0..1 (any thread). A fade in progress overwrites
// it step by step.
void audio_set_volume(float volume);
// Per frame (render thread): notices that the current track has ended and
// hands the advance to the next track (wrapping) to the music thread. Never
// blocks on a download, a decode or a fade.
void audio_poll_playback();
