// Time of day and the light it brings.
#pragma once

#include "game_state.h"

// Phase of the game day in [0, 1) on the game server's day clock: 0 midnight,
// 0.5 noon; noon while the length is unset.
float time_of_day(const WorldState& world);
// Same, at a given day clock.
float time_of_day_at(double clock_seconds, int day_seconds);
// 1 at noon, 0.25 at midnight (the world stays faintly visible), rising
// smoothly through dawn, falling through dusk.
float daylight_level(float phase);
