// How many render pixels a screen pixel holds (high-density displays), and
// how many screen pixels a unit of the interface takes.
#pragma once

// Render pixels per screen pixel: 1 or 2 (1 while the screen width is 0).
int get_scale_factor();
// Pure form of get_scale_factor for given widths.
int scale_factor_for(int render_width, int screen_width);
// `gui_scale` when set, else (0, auto) the window height over 768. A
// high-density display's scale is in the render scale already, which the HUD
// multiplies in.
float gui_units(float gui_scale, int screen_height);
