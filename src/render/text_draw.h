// The text helpers every screen draws with: raylib's default font, in screen
// coordinates. Render thread, inside a frame.
#pragma once

#include <raylib.h>

// Light text with a dark shadow one pixel down and right; `alpha` fades both.
void draw_shadowed_text(const char* text, int x, int y, int size, float alpha = 1.0f);
// Text centred horizontally on the screen, its top at y.
void draw_text_centred(const char* text, int y, int size, Color color);
