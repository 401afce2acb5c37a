/*
 * Derives the display density factor and the interface unit from window sizes.
 */
#include "render_scale.h"

#include <algorithm>
#include <raylib.h>

int scale_factor_for(int render_width, int screen_width) {
    if (screen_width <= 0) return 1;  // minimised windows report 0
    // Truncating division: 2160 over 1440 gives 1, and 2880 over 1440 gives 2.
    return std::clamp(render_width / screen_width, 1, 2);
}

int get_scale_factor() { return scale_factor_for(GetRenderWidth(), GetScreenWidth()); }

float gui_units(float gui_scale, int screen_height) {
    return gui_scale > 0.0f ? gui_scale : static_cast<float>(screen_height) / 768.0f;
}
