// The studio intro, which doubles as the connectivity check.
#pragma once

#include "screen.h"

#include <memory>

// Shown while the loading screens (started before it) download; ends once the
// first is there after five seconds, or after twelve without one. Any key but
// F11, a click or a touch ends it at once, and whether the first is there then
// is its connectivity result. It ends with the cursor captured, and goes on to
// `next`.
std::unique_ptr<Screen> intro_screen(ScreenNext next);

// Alphas of the intro's texts at t seconds: the studio name and the credits.
struct IntroAlphas {
    float studio;   // not drawn when 0.01 or less
    float credits;
};
IntroAlphas intro_alphas(double t);
// Alpha of the pulsing offline notice at t seconds.
float intro_notice_alpha(double t);
