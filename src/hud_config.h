// Server-defined HUD elements and their values.
#pragma once

// Stores `value` in the HUD element with this id; unknown ids change nothing.
// Render thread.
void hud_set_value(const char* id, float value);
