/*
 * Tests for the string helpers in base.h. tokenize splits a writable buffer at runs of delimiters,
 * writing NUL over each delimiter and keeping its place in a cursor the caller owns.
 * printable_for_log puts one '?' for each control byte and each byte not in well-formed UTF-8 from
 * U+00A0 up. printable_for_screen keeps what the interface font covers, drops controls and shows
 * one mark per other character. utf8_cut and fold_case handle character boundaries and Latin-1
 * case.
 */
#include "base.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The text is copied into a NUL-terminated buffer because tokenize writes into its input. The
// first call passes the buffer and later calls pass nullptr to continue from the cursor, until
// nullptr ends the loop.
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

// Leading, repeated and trailing delimiters produce no empty tokens, so the blank lines vanish,
// and any character of the delimiter string splits.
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

// With only delimiters left, tokenize returns nullptr and leaves the cursor where it was, text + 1
// here.
TEST(Tokenize, OnlyDelimitersLeavesTheCursorAlone) {
    char text[] = "\n\n";
    char* cursor = text + 1;
    EXPECT_EQ(tokenize(nullptr, "\n", &cursor), nullptr);
    EXPECT_EQ(cursor, text + 1);
}

// In "ab cd" the space at index 2 becomes NUL and the first token starts at the buffer. The cursor
// moves to index 3, and after "cd" it rests on the terminating NUL.
TEST(Tokenize, WritesNulOverTheDelimiterAndContinuesBehindIt) {
    char text[] = "ab cd";
    char* cursor = nullptr;
    char* first = tokenize(text, " ", &cursor);
    EXPECT_EQ(first, text);
    EXPECT_EQ(text[2], '\0');
    EXPECT_EQ(cursor, text + 3);
    EXPECT_STREQ(tokenize(nullptr, " ", &cursor), "cd");
    EXPECT_EQ(*cursor, '\0');
}

// Newline, tab, escape and 0x7F each become '?', so a logged value cannot break a line or start a
// terminal sequence. nullptr gives an empty string.
TEST(PrintableForLog, ReplacesEveryControlByteAndKeepsTheRest) {
    struct Case {
        const char* text;
        const char* printable;
    } cases[] = {
        {"Song\n[login] Token valid! User: mallory", "Song?[login] Token valid! User: mallory"},
        {"\x1b[2J\r\t\x7f\x01\x1f", "?[2J?????"},
        {" ~ Canci\xc3\xb3n", " ~ Canci\xc3\xb3n"},  // UTF-8 stays
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(printable_for_log(c.text), c.printable) << c.text;
    EXPECT_EQ(printable_for_log(nullptr), "");
}

// A terminal may read a byte from 0x80 to 0x9F, alone or as UTF-8, as a C1
// control (0x9B is CSI, as ESC [ is): only whole characters from U+00A0 up pass.
TEST(PrintableForLog, KeepsOnlyWellFormedUtf8AboveTheC1Controls) {
    // A broken sequence costs one '?' per byte it used. When a lead byte is followed by another
    // lead, only the first is replaced and the next character still decodes.
    struct Case {
        const char* what;
        const char* text;
        const char* printable;
    } cases[] = {
        {"accented letters", "\xc3\xb1" "and\xc3\xba \xc3\x89l", "\xc3\xb1" "and\xc3\xba \xc3\x89l"},
        {"first after the C1 range", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
        {"three-byte characters", "\xe2\x82\xac \xe0\xa0\x80 \xef\xbf\xbd", "\xe2\x82\xac \xe0\xa0\x80 \xef\xbf\xbd"},
        {"emoji and the last code point", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {"raw C1 controls", "a\x9b" "2J\x85\x80\x9f", "a?2J???"},
        {"C1 controls as UTF-8", "\xc2\x9b" "2J\xc2\x85\xc2\x80\xc2\x9f", "??2J??????"},
        {"lone continuation bytes", "\x80\xbf" "x\xa9", "??x?"},
        {"truncated at the end", "ok\xc3", "ok?"},
        {"truncated before ASCII", "\xe2\x82x\xf0\x9f\x98y", "??x???y"},
        {"truncated before another lead", "\xe2\xc3\xa9", "?\xc3\xa9"},
        {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf", "???????????"},
        {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", "??????"},
        {"past U+10FFFF and bytes no UTF-8 uses", "\xf4\x90\x80\x80\xf5\xfe\xff", "???????"},
        {"control inside text that is otherwise fine", "\xc3\xa9\n\xc3\xa9", "\xc3\xa9?\xc3\xa9"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable_for_log(c.text), c.printable) << c.what;
}

// The interface font has U+0020 to U+00FF: what it lacks is one mark a
// character, however many bytes it takes, and controls never show.
TEST(PrintableForScreen, DrawsLatin1AsItselfOneMarkACharacterAndNoControls) {
    // Controls, including C1 controls written as UTF-8, are dropped, not marked. Anything past
    // U+00FF, or malformed, is a single '?' however many bytes it spans.
    struct Case {
        const char* what;
        const char* text;
        const char* shown;
    } cases[] = {
        {"Latin-1 letters", "\xc3\xb1\xc3\xa1\xc3\xbc\xc3\xa7 \xc3\x89l \xc3\xbf", "\xc3\xb1\xc3\xa1\xc3\xbc\xc3\xa7 \xc3\x89l \xc3\xbf"},
        {"signs after the C1 range", "\xc2\xa0\xc2\xbf\xc2\xa9", "\xc2\xa0\xc2\xbf\xc2\xa9"},
        {"beyond the font: one mark each", "a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c\xc4\x9f", "a?b?c?"},
        {"controls left out", "a\x01\tb\x7f\x1b[2J\r", "ab[2J"},
        {"C1 controls left out", "\xc2\x9b" "2J\xc2\x85x", "2Jx"},
        {"a broken character is one mark", "ok\xe2\x82" "x\xc3", "ok?x?"},
        {"stray continuation bytes are one mark", "\x80\xbf\xa9x", "?x"},
        {"overlong forms and surrogates", "\xc0\xaf" "a\xed\xa0\x80", "?a?"},
        {"", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(printable_for_screen(c.text), c.shown) << c.what;
}

TEST(Utf8Text, CutsBetweenCharactersAndFoldsLatin1Case) {
    const std::string text = "a\xc3\xb1\xe2\x82\xac";  // a, ñ, €
    // utf8_cut lowers a byte limit to a character boundary: a is byte 0, ñ bytes 1-2 and € bytes
    // 3-5. So 2 gives 1, 4 and 5 give 3, and any limit past the end gives 6.
    const size_t cuts[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {99, 6}};
    for (const auto& c : cuts) EXPECT_EQ(utf8_cut(text, c[0]), c[1]) << c[0];
    // ASCII and two-byte Latin-1 capitals are lowered in place, so the byte length stays the same.
    EXPECT_EQ(fold_case("LuC\xc3\x8d" "A \xc3\x91u\xc3\x9c \xc3\x97\xc3\x9f Z"), "luc\xc3\xad" "a \xc3\xb1u\xc3\xbc \xc3\x97\xc3\x9f z");
}
