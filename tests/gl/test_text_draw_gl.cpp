#include "gl_helpers.h"

#include <gtest/gtest.h>
#include <raylib.h>
#include <string>
#include <utility>
#include <vector>

// The interface font draws each letter Spanish needs beside English as a
// glyph of its own: the accent, tilde or diaeresis on its letter, and the
// opening marks, not the base letter nor the font's stand-in for a
// character it lacks.
TEST(TextDraw, TheInterfaceFontDrawsEveryLetterSpanishNeedsBesideEnglish) {
    const auto drawn = [](const char* text) {
        return drawn_pixels(40, 48, [text] { DrawText(text, 4, 4, 40, WHITE); });
    };
    const auto count = [](const std::vector<bool>& pixels) {
        int n = 0;
        for (bool lit : pixels) n += lit;
        return n;
    };
    const std::vector<bool> missing = drawn("\u20ac");  // the euro sign: not in the font
    const std::pair<const char*, const char*> letters[] = {
        {"a", "á"}, {"e", "é"}, {"i", "í"}, {"o", "ó"}, {"u", "ú"}, {"n", "ñ"}, {"u", "ü"}, {"?", "¿"}, {"!", "¡"},
        {"E", "É"}, {"N", "Ñ"},
    };
    for (const auto& [plain, marked] : letters) {
        const std::vector<bool> base = drawn(plain), glyph = drawn(marked);
        EXPECT_GT(count(glyph), 20) << marked;
        EXPECT_NE(glyph, base) << marked;
        EXPECT_NE(glyph, missing) << marked;
    }
}
