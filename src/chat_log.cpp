#include "chat_log.h"

#include "overlays.h"

#include <cstdio>

namespace {

// A ring of the newest lines: g_next is where the next one goes.
ChatLogLine g_lines[CHAT_LOG_LINES];
int g_count = 0;
int g_next = 0;

bool printable_ascii(unsigned char c) { return c >= 32 && c < 127; }

float alpha_at(double age, bool chat_open) {
    if (chat_open || age <= CHAT_SHOW_SECONDS) return 1.0f;
    const double faded = (age - CHAT_SHOW_SECONDS) / CHAT_FADE_SECONDS;
    return faded >= 1.0 ? 0.0f : static_cast<float>(1.0 - faded);
}

}  // namespace

void chat_log_add(const char* text, double now) {
    ChatLogLine line = {};
    int length = 0;
    for (const char* p = text; *p && length < CHAT_LOG_TEXT_SIZE - 1; p++) {
        if (printable_ascii(static_cast<unsigned char>(*p))) line.text[length++] = *p;
    }
    if (length == 0) return;
    line.arrived = now;
    std::printf("[chat] %s\n", line.text);
    g_lines[g_next] = line;
    g_next = (g_next + 1) % CHAT_LOG_LINES;
    if (g_count < CHAT_LOG_LINES) g_count++;
}

int chat_log_shown(ShownChatLine out[CHAT_LOG_LINES], double now, bool chat_open) {
    int shown = 0;
    for (int i = 0; i < g_count; i++) {
        const ChatLogLine& line = g_lines[(g_next - g_count + i + CHAT_LOG_LINES) % CHAT_LOG_LINES];
        const float alpha = alpha_at(now - line.arrived, chat_open);
        if (alpha > 0.0f) out[shown++] = {line.text, alpha};
    }
    return shown;
}

void chat_log_clear() {
    g_count = 0;
    g_next = 0;
}

void chat_log_draw(double now, bool chat_open, int left, int first_top, int size) {
    ShownChatLine lines[CHAT_LOG_LINES];
    const int n = chat_log_shown(lines, now, chat_open);
    const int step = size + size / 4;
    for (int i = 0; i < n; i++) {
        const int top = first_top - (n - i) * step;
        draw_shadowed_text(lines[i].text, left, top, size, lines[i].alpha);
    }
}
