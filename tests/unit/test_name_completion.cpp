/*
 * Tests Tab completion of player names. name_completion_tab replaces the line's last word with a
 * name from the list that begins with it, ignoring case. Each further Tab on its own output steps
 * to the next match in list order, wrapping around. A name at the start of the line gets a colon
 * and a space, and one elsewhere gets a space. name_completion_reset makes the next Tab start over
 * on the line's new last word.
 */
#include "name_completion.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The line after typing `line` and pressing Tab `tabs` times.
std::string after_tabs(const std::string& line, int tabs, const std::vector<std::string>& names,
                       std::size_t capacity = 256) {
    NameCompletion completion;
    std::string shown = line;
    for (int i = 0; i < tabs; i++) {
        // The line is replaced only when a completion comes back; otherwise it stays as typed, as
        // it does when nothing matches.
        if (auto completed = name_completion_tab(&completion, shown, names, capacity)) shown = *completed;
    }
    return shown;
}

}  // namespace

TEST(NameCompletion, CompletesTheLastWordToAPlayersNameAndCyclesInListOrder) {
    // Two names share their first two letters, in list order, and two hold non-ASCII UTF-8 bytes
    // to check case folding beyond ASCII.
    const std::vector<std::string> list = {"lucas", "Lucia", "Mar\xc3\xad" "a", "\xc3\x91o\xc3\xb1o", "zoe"};
    struct Case {
        const char* what;
        const char* line;
        int tabs;
        const char* shown;
    } cases[] = {
        {"at the start: a colon and a space", "lu", 1, "lucas: "},
        {"a second Tab: the next match", "lu", 2, "Lucia: "},
        {"past the last match: the first again", "lu", 3, "lucas: "},
        {"without regard to case", "LUCI", 1, "Lucia: "},
        {"elsewhere: a space", "hola z", 1, "hola zoe "},
        {"accented letters fold too", "hola mar\xc3\x8d", 1, "hola Mar\xc3\xad" "a "},
        {"an accented first letter", "\xc3\xb1", 1, "\xc3\x91o\xc3\xb1o: "},
        {"a whole name completes to itself", "/msg zoe", 1, "/msg zoe "},
        {"no match: nothing changes", "hola x", 2, "hola x"},
        {"an empty word: nothing changes", "hola ", 1, "hola "},
        {"an empty line: nothing changes", "", 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(after_tabs(c.line, c.tabs, list), c.shown) << c.what;
}

TEST(NameCompletion, ALineThatWouldNotFitStaysAndAnyOtherKeyStartsAfresh) {
    // With 250 a's the completed line would be 257 bytes and is refused at capacity 256; with 248
    // a's it is 255 bytes and is taken.
    EXPECT_EQ(after_tabs(std::string(250, 'a') + " lu", 1, {"lucas"}, 256), std::string(250, 'a') + " lu");
    EXPECT_EQ(after_tabs(std::string(248, 'a') + " lu", 1, {"lucas"}, 256), std::string(248, 'a') + " lucas ");

    NameCompletion completion;
    const std::vector<std::string> names = {"lucas", "Lucia"};
    EXPECT_EQ(name_completion_tab(&completion, "lu", names, 256), "lucas: ");
    // Typed on: the next Tab completes the new last word, not the next match.
    name_completion_reset(&completion);
    // After the reset the first Tab completes the new last word; the second Tab, given that
    // output, moves on to the next match.
    EXPECT_EQ(name_completion_tab(&completion, "lucas: hola lu", names, 256), "lucas: hola lucas ");
    EXPECT_EQ(name_completion_tab(&completion, "lucas: hola lucas ", names, 256), "lucas: hola Lucia ");
}
