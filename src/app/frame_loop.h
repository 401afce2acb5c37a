// The client's one frame loop, the same for whatever screen is on top: the
// input (F11 and the frame timing with it), update, draw, the live content, a
// close request. Render thread only.
#pragma once

#include "screen.h"

#include <memory>

// Runs frames from `first` on until a screen quits or the window is asked to
// close; the client's exit status.
int frame_loop_run(std::unique_ptr<Screen> first);
