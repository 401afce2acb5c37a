// How long the frames take, for the benchmarks: with QUILLMERE_FRAME_TIMES=1
// the client writes, once a second, the longest time between two frames of
// that second ("[frames] mas larga: 16.7 ms de 60"). Render thread.
#pragma once

// Marks the start of a frame; every screen's frame takes its input once, and
// that is where it is called.
void frame_timing_tick();
