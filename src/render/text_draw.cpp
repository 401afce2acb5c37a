/*
 * Two raylib text helpers: a label drawn twice for a drop shadow, and a line centred by measuring
 * it against the screen width.
 */
#include "text_draw.h"

namespace {

constexpr Color SHADOWED_TEXT_COLOR = {245, 245, 245, 255};
constexpr Color TEXT_SHADOW = {0, 0, 0, 200};

}  // namespace

void draw_shadowed_text(const char* text, int x, int y, int size, float alpha) {
    // The shadow's own alpha is multiplied in, so alpha 0.5 gives 0.5 × 200 / 255 ≈ 0.39.
    DrawText(text, x + 1, y + 1, size, Fade(TEXT_SHADOW, alpha * TEXT_SHADOW.a / 255.0f));
    DrawText(text, x, y, size, Fade(SHADOWED_TEXT_COLOR, alpha));
}

void draw_text_centred(const char* text, int y, int size, Color color) {
    DrawText(text, (GetScreenWidth() - MeasureText(text, size)) / 2, y, size, color);
}
