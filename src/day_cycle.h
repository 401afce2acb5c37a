// Time of day, render scale and the motion direction.
#pragma once

// Phase of the game day in [0, 1) on the game server's day clock: 0 midnight,
// 0.5 noon; noon while the day length is unset.
float time_of_day();
// Same, at a given day clock.
float time_of_day_at(double clock_seconds, int day_seconds);
// Light on the world at a day phase: 1 at noon, 0.25 at midnight (the world
// stays faintly visible), rising smoothly through dawn and falling through dusk.
float daylight_level(float phase);

// Render pixels per screen pixel: 1 or 2 (1 while the screen width is 0).
int get_scale_factor();
// Pure form of get_scale_factor for given widths.
int scale_factor_for(int render_width, int screen_width);

// Direction of motion for the held direction keys: forward_back = S - W,
// sideways = D - A. All zero when no direction is held.
void get_motion_vector(int flying, int forward_back, int sideways, float yaw, float pitch, float* vx, float* vy,
                       float* vz);
