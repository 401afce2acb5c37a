// The game server's chat lines and the client's own notices (who joined, who
// left), kept for the screen: the newest few, each fading out some seconds
// after it arrived; while the chat line is open, the last 200 can be scrolled
// back through. Render thread only.
#pragma once

#include "hud.h"

#include <string>
#include <vector>

inline constexpr int CHAT_LOG_LINES = CHAT_LINES_SHOWN;
inline constexpr int CHAT_LOG_KEPT = 200;
inline constexpr int CHAT_LOG_TEXT_SIZE = 256;
// A line stays fully visible this long, then fades out over CHAT_FADE_SECONDS.
inline constexpr double CHAT_SHOW_SECONDS = 10.0;
inline constexpr double CHAT_FADE_SECONDS = 1.0;

struct ChatLogLine {
    char text[CHAT_LOG_TEXT_SIZE];
    double arrived;  // window clock
};

struct ShownChatLine {
    const char* text;
    float alpha;  // 0 to 1
};

// Keeps `text` as the screen shows it (printable_for_screen), cut to 255 bytes
// between two characters, and writes it to standard output as "[chat] %s". A
// line left empty is not kept.
void chat_log_add(const char* text, double now);
// A notice of the client's own, printf's `format` in Spanish: written
// untranslated to standard output as "[<tag>] ..." ("[players] ..."), shown
// with the format translated (tr); filtered as chat_log_add.
void chat_log_notice(const char* tag, double now, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The lines to draw at `now`, oldest first, at most CHAT_LOG_LINES; returns
// the count. While the chat line is open they are fully visible and end
// `chat_log_scrolled()` lines before the newest.
int chat_log_shown(ShownChatLine out[CHAT_LOG_LINES], double now, bool chat_open);
// Back (positive) or forward through the kept lines; a line arriving meanwhile
// leaves the ones read in place.
void chat_log_scroll(int lines);
// Back to the newest line (the chat line was sent or closed).
void chat_log_scroll_reset();
// How many lines newer than the newest one shown there are.
int chat_log_scrolled();
void chat_log_clear();
// Width in pixels of a text at a font size, as raylib's MeasureText gives it.
using TextMeasure = int (*)(const char* text, int size);
// Rows no wider than `width` by `measure` at `size`: a row ends at the last
// space that fits, which no row keeps, or within a word wider than a row,
// never inside a character; each holds at least one character. An empty text
// has no rows.
std::vector<std::string> chat_wrap(const char* text, int width, int size, TextMeasure measure);
// "> " and `line` as the screen shows it; one wider than `width` keeps its
// end, where the cursor is, and shows that its start went out of view as ">
// ...".
std::string chat_typed_line_shown(const char* line, int width, int size, TextMeasure measure);
// Upwards from the text line whose top is `first_top` (screen coordinates),
// `size` points high, between `left` and `right`: a wider line wraps into
// rows, and at most CHAT_LOG_LINES rows are drawn, the newest.
void chat_log_draw(double now, bool chat_open, int left, int right, int first_top, int size);
