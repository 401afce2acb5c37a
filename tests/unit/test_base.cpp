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
