// The client's one frame loop: it runs whatever screen is on top, on every
// screen in the same order (gather the input, F11 and the frame timing with
// it; update; draw; take the live content; answer a close request). Render
// thread only.
#pragma once

#include "screen.h"

#include <memory>

// Runs frames from `first` on until a screen quits or the window is asked to
// close; the client's exit status.
int frame_loop_run(std::unique_ptr<Screen> first);
