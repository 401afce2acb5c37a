#include "day_cycle.h"

#include <cmath>
#include <raylib.h>

float time_of_day_at(double clock_seconds, int day_seconds) {
    if (day_seconds <= 0) return 0.5f;
    float t = static_cast<float>(clock_seconds) / static_cast<float>(day_seconds);
    return t - std::floor(t);
}

// The day runs on the game server's clock, so that everyone in the world
// shares the same time of day.
float time_of_day(const WorldState& world) {
    return time_of_day_at(GetTime() + world.day_clock_offset, world.day_seconds);
}

float daylight_level(float phase) {
    constexpr float NIGHT_LIGHT = 0.25f;
    constexpr float TWO_PI = 6.2831853f;
    // The sun's height, -1 at midnight and 1 at noon. The light follows the
    // curve the generated sky texture brightens with, so that the world is
    // fully lit for as long as the sky is a day sky.
    const float sun = -std::cos(TWO_PI * phase);
    float x = (sun + 0.35f) / 0.9f;
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    return NIGHT_LIGHT + (1.0f - NIGHT_LIGHT) * x * x * (3.0f - 2.0f * x);
}
