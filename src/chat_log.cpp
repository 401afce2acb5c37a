/*
 * Keeps chat lines and player notices in a fixed ring of CHAT_LOG_KEPT lines, echoes each one to
 * standard output, and works out which lines to draw and how faded. Adding goes through filtered,
 * which strips non-printable bytes, then keep, which writes at g_next and keeps a scrolled view on
 * the same lines. chat_log_shown walks from the oldest to the newest age inside the window that
 * g_scrolled selects, and chat_log_draw stacks those lines upwards.
 */
#include "chat_log.h"

#include "overlays.h"

#include <algorithm>
#include <cstdio>
#include <raylib.h>

namespace {

// A ring of the newest lines: g_next is where the next one goes.
ChatLogLine g_lines[CHAT_LOG_KEPT];
int g_count = 0;
int g_next = 0;
int g_scrolled = 0;  // lines between the newest and the newest shown

constexpr Color SCROLL_MARKER = {102, 191, 255, 255};

// Age 0 is the newest line. Adding 2 * CHAT_LOG_KEPT keeps the operand of % non-negative. Example
// with a ring of 8, g_next 0 and age 0: (0-1-0+16)%8 = 7.
const ChatLogLine& kept(int age) { return g_lines[(g_next - 1 - age + 2 * CHAT_LOG_KEPT) % CHAT_LOG_KEPT]; }

// The farthest one can scroll back while the window of CHAT_LOG_LINES is still full; 0 until more
// lines are kept than it shows.
int most_scrolled() { return std::max(0, g_count - CHAT_LOG_LINES); }

void keep(const ChatLogLine& line) {
    g_lines[g_next] = line;
    g_next = (g_next + 1) % CHAT_LOG_KEPT;
    if (g_count < CHAT_LOG_KEPT) g_count++;
    // A new line pushes a scrolled view one step further back, so the lines being read stay in
    // place, capped where the oldest kept line reaches the top.
    if (g_scrolled > 0) g_scrolled = std::min(g_scrolled + 1, most_scrolled());
}

bool printable_ascii(unsigned char c) { return c >= 32 && c < 127; }

// The printable ASCII of `text`, cut to fit; false when nothing is left.
bool filtered(const char* text, double now, ChatLogLine* line) {
    *line = ChatLogLine{};
    int length = 0;
    // Stops one byte short of the array, so the zero-initialised line stays NUL-terminated.
    for (const char* p = text; *p && length < CHAT_LOG_TEXT_SIZE - 1; p++) {
        if (printable_ascii(static_cast<unsigned char>(*p))) line->text[length++] = *p;
    }
    line->arrived = now;
    return length > 0;
}

float alpha_at(double age, bool chat_open) {
    // Example: at age 10.5 s the line is half faded (alpha 0.5); from 11 s on it is 0 and left
    // out.
    if (chat_open || age <= CHAT_SHOW_SECONDS) return 1.0f;
    const double faded = (age - CHAT_SHOW_SECONDS) / CHAT_FADE_SECONDS;
    return faded >= 1.0 ? 0.0f : static_cast<float>(1.0 - faded);
}

}  // namespace

std::string chat_log_printable(const char* text) {
    std::string kept;
    for (const char* p = text; *p; p++) {
        if (printable_ascii(static_cast<unsigned char>(*p))) kept += *p;
    }
    return kept;
}

void chat_log_add(const char* text, double now) {
    ChatLogLine line;
    if (!filtered(text, now, &line)) return;
    std::printf("[chat] %s\n", line.text);
    keep(line);
}

void chat_log_notice(const char* text, double now) {
    ChatLogLine line;
    if (!filtered(text, now, &line)) return;
    std::printf("[players] %s\n", line.text);
    keep(line);
}

int chat_log_shown(ShownChatLine out[CHAT_LOG_LINES], double now, bool chat_open) {
    // Scrolling applies only while the chat line is open; once it is closed, the newest lines
    // show.
    const int skipped = chat_open ? g_scrolled : 0;
    const int count = std::min(CHAT_LOG_LINES, g_count - skipped);
    int shown = 0;
    for (int age = skipped + count - 1; age >= skipped; age--) {
        const ChatLogLine& line = kept(age);
        const float alpha = alpha_at(now - line.arrived, chat_open);
        // Fully faded lines are skipped, so the count can fall below the window size.
        if (alpha > 0.0f) out[shown++] = {line.text, alpha};
    }
    return shown;
}

void chat_log_scroll(int lines) { g_scrolled = std::clamp(g_scrolled + lines, 0, most_scrolled()); }
void chat_log_scroll_reset() { g_scrolled = 0; }
int chat_log_scrolled() { return g_scrolled; }

// Only the counters are reset; the old entries are overwritten by later adds.
void chat_log_clear() {
    g_count = 0;
    g_next = 0;
    g_scrolled = 0;
}

void chat_log_draw(double now, bool chat_open, int left, int first_top, int size) {
    ShownChatLine lines[CHAT_LOG_LINES];
    const int n = chat_log_shown(lines, now, chat_open);
    // Line pitch is the font size plus a quarter of it: size 20 gives 25 pixels.
    const int step = size + size / 4;
    for (int i = 0; i < n; i++) {
        // The newest line (i = n-1) sits one step above first_top, and older ones sit higher up.
        const int top = first_top - (n - i) * step;
        draw_shadowed_text(lines[i].text, left, top, size, lines[i].alpha);
    }
    if (chat_open && g_scrolled > 0) {
        char marker[64];
        std::snprintf(marker, sizeof marker, "-- %d mas nuevas abajo (Av Pag) --", g_scrolled);
        DrawText(marker, left, first_top - (n + 1) * step, size, SCROLL_MARKER);
    }
}
