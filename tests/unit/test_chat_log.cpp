#include "chat_log.h"
#include "game_state.h"
#include "server_lines.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> shown_texts(double now, bool chat_open) {
    ShownChatLine lines[CHAT_LOG_LINES];
    const int n = chat_log_shown(lines, now, chat_open);
    std::vector<std::string> texts;
    for (int i = 0; i < n; i++) texts.emplace_back(lines[i].text);
    return texts;
}

float alpha_of_only_line(double now, bool chat_open) {
    ShownChatLine lines[CHAT_LOG_LINES];
    return chat_log_shown(lines, now, chat_open) == 1 ? lines[0].alpha : -1.0f;
}

class ChatLog : public ::testing::Test {
protected:
    void SetUp() override { chat_log_clear(); }
    void TearDown() override { chat_log_clear(); }
};

}  // namespace

TEST_F(ChatLog, ALineStaysTenSecondsThenFadesOutUnlessTheChatLineIsOpen) {
    chat_log_add("hola", 100.0);
    struct Case {
        double now;
        bool chat_open;
        float alpha;
    } cases[] = {
        {100.0, false, 1.0f}, {109.9, false, 1.0f}, {110.5, false, 0.5f},
        {111.0, false, -1.0f},  // gone: nothing is shown
        {500.0, true, 1.0f},    // the open chat line shows the whole log
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(alpha_of_only_line(c.now, c.chat_open), c.alpha, 1e-4) << c.now << " open=" << c.chat_open;
    }
}

TEST_F(ChatLog, KeepsTheNewestEightOldestFirst) {
    for (int i = 1; i <= 11; i++) chat_log_add(std::to_string(i).c_str(), i);
    EXPECT_EQ(shown_texts(11.0, false), (std::vector<std::string>{"4", "5", "6", "7", "8", "9", "10", "11"}));
    // At 16.5 the lines of seconds 4 and 5 are gone, the one of second 6 fades.
    EXPECT_EQ(shown_texts(16.5, false), (std::vector<std::string>{"6", "7", "8", "9", "10", "11"}));
}

TEST_F(ChatLog, KeepsWhatTheFontDrawsCutTo255BytesAndWritesEachLineToStandardOutput) {
    testing::internal::CaptureStdout();
    chat_log_add("a\x01" "b\tc\x7f\xc3\xa9" "d\x1b[2J", 0.0);
    chat_log_add(std::string(300, 'x').c_str(), 0.0);
    chat_log_add(("x" + [] { std::string s; for (int i = 0; i < 150; i++) s += "\xc3\xb1"; return s; }()).c_str(), 0.0);
    chat_log_add("\r\x02\x1b", 0.0);  // nothing printable: not kept, not written
    const std::string out = testing::internal::GetCapturedStdout();
    std::string enyes = "x";
    for (int i = 0; i < 127; i++) enyes += "\xc3\xb1";  // 255 bytes, no character cut
    EXPECT_EQ(out, "[chat] abc\xc3\xa9" "d[2J\n[chat] " + std::string(255, 'x') + "\n[chat] " + enyes + "\n");
    EXPECT_EQ(shown_texts(0.0, false),
              (std::vector<std::string>{"abc\xc3\xa9" "d[2J", std::string(255, 'x'), enyes}));
}

TEST_F(ChatLog, ChatLinesFromTheGameServerArriveInTheLog) {
    testing::internal::CaptureStdout();
    char text[] = "T,ana: hola, mundo\r\nU,1,0,52,0,0,0\nT,\n";
    WorldState world = {};
    world.player_count = 1;
    parse_buffer_at(text, &world, 5.0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown_texts(5.0, false), (std::vector<std::string>{"ana: hola, mundo"}));
}

TEST_F(ChatLog, ScrollingBackKeepsWhatIsReadInPlaceAsLinesArrive) {
    for (int i = 1; i <= 30; i++) chat_log_add(std::to_string(i).c_str(), i);
    chat_log_scroll(7);
    EXPECT_EQ(chat_log_scrolled(), 7);
    EXPECT_EQ(shown_texts(30.0, true), (std::vector<std::string>{"16", "17", "18", "19", "20", "21", "22", "23"}));
    EXPECT_EQ(shown_texts(30.0, false).back(), "30");  // a closed chat line shows the newest
    chat_log_add("31", 31.0);
    chat_log_notice("players", 31.0, "%s se ha unido", "nico");
    EXPECT_EQ(chat_log_scrolled(), 9);
    EXPECT_EQ(shown_texts(31.0, true).front(), "16");
    chat_log_scroll(100);  // no further back than the oldest page
    EXPECT_EQ(shown_texts(31.0, true), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    chat_log_scroll(-100);
    EXPECT_EQ(chat_log_scrolled(), 0);
    EXPECT_EQ(shown_texts(31.0, true).back(), "nico se ha unido");
    // Only the last 200 lines are kept: the view never reaches past them.
    for (int i = 0; i < 300; i++) chat_log_add("x", 40.0);
    chat_log_scroll(1000);
    EXPECT_EQ(chat_log_scrolled(), CHAT_LOG_KEPT - CHAT_LOG_LINES);
    chat_log_scroll_reset();
    EXPECT_EQ(chat_log_scrolled(), 0);
}

namespace {

// Ten pixels a character at any size: widths in characters read at a glance.
int ten_pixels_a_character(const char* text, int) { return 10 * static_cast<int>(std::string(text).size()); }

}  // namespace

TEST(ChatWrap, BreaksAtTheLastSpaceThatFitsOrWithinAWordWiderThanARow) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> rows;
    } cases[] = {
        {"hola mundo", 100, {"hola mundo"}},
        {"hola mundo feliz", 100, {"hola mundo", "feliz"}},
        {"abcde fgh", 50, {"abcde", "fgh"}},  // the space right after a full row ends it
        {"ab cd ef gh", 50, {"ab cd", "ef gh"}},
        {"abcdefghijklmno", 50, {"abcde", "fghij", "klmno"}},
        {"ab abcdefgh", 50, {"ab", "abcde", "fgh"}},
        {" abcdef", 30, {" ab", "cde", "f"}},  // a leading space is no place to break
        {"abc", 5, {"a", "b", "c"}},           // narrower than a character: one a row
        {"", 100, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> rows = chat_wrap(c.text, c.width, 20, ten_pixels_a_character);
        EXPECT_EQ(rows, c.rows) << "'" << c.text << "' in " << c.width;
    }
}

TEST(ChatWrap, NeverBreaksInsideACharacter) {
    // Ten pixels a byte: "ñ" is twenty wide, and a row of 30 holds one and a half.
    EXPECT_EQ(chat_wrap("\xc3\xb1\xc3\xb1\xc3\xb1", 30, 20, ten_pixels_a_character),
              (std::vector<std::string>{"\xc3\xb1", "\xc3\xb1", "\xc3\xb1"}));
    EXPECT_EQ(chat_wrap("\xe2\x82\xac" "a", 20, 20, ten_pixels_a_character),  // wider than a row: still whole
              (std::vector<std::string>{"\xe2\x82\xac", "a"}));
}

TEST(ChatTypedLine, ALineWiderThanTheWindowKeepsItsEndInView) {
    struct Case {
        std::string line;
        int width;
        std::string shown;
    } cases[] = {
        {"hola", 60, "> hola"},
        {"hola mundo", 100, "> ...mundo"},  // 10 a byte: "> ..." and the last five fit
        {std::string(254, 'a') + "XYZ", 200, "> ..." + std::string(12, 'a') + "XYZ"},
        {"a\xc3\xb1\xc3\xb1\xc3\xb1", 60, "> ..."},  // room for one byte: never half a character
        {"a\xc3\xb1\xc3\xb1\xc3\xb1", 70, "> ...\xc3\xb1"},
        {"\x1b[2Jok", 200, "> [2Jok"},  // as the screen shows it
    };
    for (const Case& c : cases) {
        const std::string shown = chat_typed_line_shown(c.line.c_str(), c.width, 20, ten_pixels_a_character);
        EXPECT_EQ(shown, c.shown) << c.line;
        EXPECT_LE(ten_pixels_a_character(shown.c_str(), 20), c.width);
    }
}

TEST(ChatWrap, ALongLineFillsItsRowsAndLosesOnlyTheSpacesItBrokeAt) {
    std::string text;  // words of 1 to 12 letters
    for (int word = 0; text.size() < 255; word++) {
        text += std::string(1 + word * 7 % 12, static_cast<char>('a' + word % 26)) + " ";
    }
    text.resize(255);
    const std::vector<std::string> rows = chat_wrap(text.c_str(), 333, 20, ten_pixels_a_character);
    std::string joined;
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_LE(rows[i].size(), 33u) << rows[i];
        if (i + 1 < rows.size()) {  // the next row's first word would not have fitted
            EXPECT_GT(rows[i].size() + 1 + rows[i + 1].find(' '), 33u) << rows[i];
        }
        joined += rows[i] + " ";
    }
    joined.pop_back();
    EXPECT_EQ(joined, text);
}
