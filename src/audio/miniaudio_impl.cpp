// The audio library's implementation, compiled here only. Its default build
// decodes WAV, FLAC and MP3 (no Ogg Vorbis) and falls back to the null backend
// on machines without a sound card.
#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>
