#include "base.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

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
    EXPECT_EQ(cursor, text + 3);
    EXPECT_STREQ(tokenize(nullptr, " ", &cursor), "cd");
    EXPECT_EQ(*cursor, '\0');
}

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
