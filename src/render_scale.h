// How many render pixels a screen pixel holds (high-density displays).
#pragma once

// Render pixels per screen pixel: 1 or 2 (1 while the screen width is 0).
int get_scale_factor();
// Pure form of get_scale_factor for given widths.
int scale_factor_for(int render_width, int screen_width);
