// The loading screen after the intro: a random first-phase image from the
// content server, with a bar that fills in three seconds. Render thread only.
#pragma once

#include "screen.h"

#include <memory>

inline constexpr double LOADING_SCREEN_SECONDS = 3.0;

// A usable first-phase image for three seconds, then `next`; at once when
// there is none, or when `pause` is false (nothing is loading then). Any key
// but F11, a click or a touch ends the three seconds. Afterwards no loading
// screen is shown again, and their textures are let go.
std::unique_ptr<Screen> loading_show_screen(ScreenNext next, bool pause = true);
