/*
 * Unit tests for the util helpers: tokenize, a tokenizer that keeps its position in a caller-held
 * cursor; update_fps_at, which turns frame counts and timestamps into frames per second;
 * flip_image_vertical; and load_file's exit on a missing file. all_tokens drives tokenize the way
 * callers do, passing the buffer once and then nullptr with the same cursor.
 */
#include "util.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// tokenize writes NULs into its input, so the text is copied into a writable, NUL-terminated
// buffer; the first call gets the buffer and later calls continue from the cursor.
std::vector<std::string> all_tokens(std::string text, const char* delimiters) {
    std::vector<std::string> tokens;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char* cursor = nullptr;
    for (char* t = tokenize(buffer.data(), delimiters, &cursor); t; t = tokenize(nullptr, delimiters, &cursor)) {
        tokens.emplace_back(t);
    }
    return tokens;
}

}  // namespace

// Runs of delimiters never produce empty tokens, and text that is empty or all delimiters produces
// none.
TEST(Tokenize, SplitsAtRunsOfDelimiters) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> expected;
    } cases[] = {
        {"  a  b", " ", {"a", "b"}},
        {"   ", " ", {}},
        {"", " ", {}},
        {"U,1,2\nP,3\n\n\nD,4\n", "\n", {"U,1,2", "P,3", "D,4"}},
        {"no delimiter", "\n", {"no delimiter"}},
        {"a,b;c", ",;", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all_tokens(c.text, c.delimiters), c.expected) << "text: '" << c.text << "'";
    }
}

TEST(Tokenize, OnlyDelimitersLeavesTheCursorAlone) {
    char text[] = "\n\n";
    // The cursor points at the second "\n"; finding only delimiters, tokenize returns nullptr
    // without moving it.
    char* cursor = text + 1;
    EXPECT_EQ(tokenize(nullptr, "\n", &cursor), nullptr);
    EXPECT_EQ(cursor, text + 1);
}

TEST(Tokenize, WritesNulOverTheDelimiterAndContinuesBehindIt) {
    char text[] = "ab cd";
    char* cursor = nullptr;
    char* first = tokenize(text, " ", &cursor);
    EXPECT_EQ(first, text);
    EXPECT_EQ(text[2], '\0');
    // The delimiter at index 2 became NUL and the cursor sits just behind it at "cd".
    EXPECT_EQ(cursor, text + 3);
    EXPECT_STREQ(tokenize(nullptr, " ", &cursor), "cd");
    // The last token ends at the string's own terminator, where the cursor then rests.
    EXPECT_EQ(*cursor, '\0');
}

TEST(UpdateFps, UpdatesAtExactlyOneSecond) {
    FpsCounter counter = {};
    // 59 frames all stamped at 0.5 s, less than a second after since = 0, so no rate is published
    // yet.
    for (int i = 0; i < 59; i++) update_fps_at(&counter, 0.5);
    EXPECT_EQ(counter.fps, 0u);
    // The 60th frame arrives exactly 1.0 s after since, so the boundary counts: fps = 60 / 1.0,
    // frames restart at 0 and since moves to 1.0.
    update_fps_at(&counter, 1.0);
    EXPECT_EQ(counter.fps, 60u);
    EXPECT_EQ(counter.frames, 0u);
    EXPECT_DOUBLE_EQ(counter.since, 1.0);
}

TEST(UpdateFps, ThirtyFramesOverOneAndAHalfSecondsGiveTwenty) {
    FpsCounter counter = {};
    for (int i = 0; i < 29; i++) update_fps_at(&counter, 0.5 + i * 0.01);
    EXPECT_EQ(counter.fps, 0u);
    // The 30th frame comes 1.5 s after since, giving 30 / 1.5 = 20.
    update_fps_at(&counter, 1.5);
    EXPECT_EQ(counter.fps, 20u);
}

TEST(UpdateFps, RoundsHalvesAwayFromZero) {
    FpsCounter counter = {};
    counter.frames = 4;  // five frames with this one
    update_fps_at(&counter, 2.0);  // 2.5 per second
    EXPECT_EQ(counter.fps, 3u);
}

// An image 2 pixels wide and 3 tall with 4 bytes per pixel has 8-byte rows; each byte holds row *
// 10 + i, so after the flip row r must hold what row 2 - r held.
TEST(FlipImageVertical, ReversesRows) {
    unsigned char pixels[2 * 3 * 4];
    for (int row = 0; row < 3; row++)
        for (int i = 0; i < 8; i++) pixels[row * 8 + i] = static_cast<unsigned char>(row * 10 + i);
    flip_image_vertical(pixels, 2, 3);
    for (int row = 0; row < 3; row++)
        for (int i = 0; i < 8; i++) EXPECT_EQ(pixels[row * 8 + i], (2 - row) * 10 + i);
}

TEST(LoadFileDeathTest, MissingFileEndsTheProcessWithStatusOne) {
    // EXPECT_EXIT runs the call in a child process and matches its stderr against the text, which
    // ends with the system's message for errno 2.
    EXPECT_EXIT(load_file("shaders/does_not_exist.glsl"), testing::ExitedWithCode(1),
                "fopen shaders/does_not_exist.glsl failed: 2 No such file or directory");
}
