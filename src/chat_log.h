// The chat lines the game server sends, kept for the screen: the newest few,
// each fading out some seconds after it arrived. Render thread only.
#pragma once

#include "overlays.h"

inline constexpr int CHAT_LOG_LINES = CHAT_LINES_SHOWN;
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

// Keeps `text` as a chat line that arrived at `now`: only printable ASCII
// stays, cut to 255 characters; it is written to standard output as
// "[chat] %s". A line left empty by the filter is not kept.
void chat_log_add(const char* text, double now);
// The lines to draw at `now`, oldest first, at most CHAT_LOG_LINES; while the
// chat line is open every kept line is fully visible. Returns the count.
int chat_log_shown(ShownChatLine out[CHAT_LOG_LINES], double now, bool chat_open);
// Forgets every line.
void chat_log_clear();
// Draws the shown lines upwards from the text line whose top is at
// `first_top` (screen coordinates), `size` points high, from the left edge `left`.
void chat_log_draw(double now, bool chat_open, int left, int first_top, int size);
