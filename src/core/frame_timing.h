// Frame times for the benchmarks: with QUILLMERE_FRAME_TIMES=1 the client
// writes, once a second, the longest time between two frames of that second
// ("[frames] mas larga: 16.7 ms de 60"). Render thread.
#pragma once

// Marks the start of a frame: called where each screen's frame takes its
// input, once a frame.
void frame_timing_tick();
