#include "hud_config.h"

// Placeholder until the HUD element table exists: with no elements every id is unknown.
void hud_set_value(const char*, float) {}
