/*
 * Works out how many render pixels a screen pixel holds, limited to 1 or 2, and a GUI scale that
 * is either forced or taken from window height and display DPI.
 */
#include "render_scale.h"

#include <raylib.h>

int scale_factor_for(int render_width, int screen_width) {
    if (screen_width <= 0) return 1;  // minimised windows report 0
    // Integer division: 2560 over 1280 gives 2, while 3840 over 1280 gives 3 and is capped to 2.
    int ratio = render_width / screen_width;
    if (ratio <= 0) return 1;
    return ratio > 2 ? 2 : ratio;
}

int get_scale_factor() { return scale_factor_for(GetRenderWidth(), GetScreenWidth()); }

float gui_units(float gui_scale, int screen_height) {
    if (gui_scale > 0.0f) return gui_scale;
    const float by_height = static_cast<float>(screen_height) / 768.0f;
    // Height alone decides here; for example, height 1536 gives 2.0.
    if (!IsWindowReady() || get_scale_factor() > 1) return by_height;
    const float display = GetWindowScaleDPI().x;
    return display > 1.0f ? by_height * display : by_height;
}
