#include "chat_log.h"

#include "base.h"
#include "language.h"
#include "text_draw.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <raylib.h>

namespace {

// A ring of the newest lines: g_next is where the next one goes.
ChatLogLine g_lines[CHAT_LOG_KEPT];
int g_count = 0;
int g_next = 0;
int g_scrolled = 0;  // lines between the newest and the newest shown

constexpr Color SCROLL_MARKER = {102, 191, 255, 255};

const ChatLogLine& kept(int age) { return g_lines[(g_next - 1 - age + 2 * CHAT_LOG_KEPT) % CHAT_LOG_KEPT]; }

int most_scrolled() { return std::max(0, g_count - CHAT_LOG_LINES); }

void keep(const ChatLogLine& line) {
    g_lines[g_next] = line;
    g_next = (g_next + 1) % CHAT_LOG_KEPT;
    if (g_count < CHAT_LOG_KEPT) g_count++;
    if (g_scrolled > 0) g_scrolled = std::min(g_scrolled + 1, most_scrolled());
}

// Where each character of `text` ends.
std::vector<std::size_t> character_ends(const std::string& text) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i <= text.size(); i++) {
        if (utf8_cut(text, i) == i) ends.push_back(i);
    }
    return ends;
}

// How many bytes from the start of `text` fit in `width`: whole characters, at
// least one.
std::size_t fitting_prefix(const std::string& text, int width, int size, TextMeasure measure) {
    if (measure(text.c_str(), size) <= width) return text.size();
    const std::vector<std::size_t> ends = character_ends(text);
    // A longer prefix is never narrower.
    const auto too_long = std::partition_point(ends.begin(), ends.end(), [&](std::size_t end) {
        return measure(text.substr(0, end).c_str(), size) <= width;
    });
    return too_long == ends.begin() ? ends.front() : *(too_long - 1);
}

float alpha_at(double age, bool chat_open) {
    if (chat_open || age <= CHAT_SHOW_SECONDS) return 1.0f;
    const double faded = (age - CHAT_SHOW_SECONDS) / CHAT_FADE_SECONDS;
    return faded >= 1.0 ? 0.0f : static_cast<float>(1.0 - faded);
}

// A text as a line holds it: what the screen shows of it, cut between characters.
std::string line_text(const char* text) {
    const std::string shown = printable_for_screen(text);
    return shown.substr(0, utf8_cut(shown, CHAT_LOG_TEXT_SIZE - 1));
}

// Keeps `shown` and writes `logged` as "[<tag>] ...": both cut to what a line holds.
void add_line(const char* tag, const char* logged, const char* shown, double now) {
    const std::string logged_line = line_text(logged);
    if (logged_line.empty()) return;
    std::printf("[%s] %s\n", tag, logged_line.c_str());
    ChatLogLine line = {};
    copy_text(line.text, line_text(shown).c_str());
    line.arrived = now;
    keep(line);
}

}  // namespace

void chat_log_add(const char* text, double now) { add_line("chat", text, text, now); }

void chat_log_notice(const char* tag, double now, const char* format, ...) {
    va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    const std::string logged = text_vprintf(format, arguments);
    const std::string shown = text_vprintf(tr(format), again);
    va_end(again);
    va_end(arguments);
    add_line(tag, logged.c_str(), shown.c_str(), now);
}

int chat_log_shown(ShownChatLine out[CHAT_LOG_LINES], double now, bool chat_open) {
    const int skipped = chat_open ? g_scrolled : 0;
    const int count = std::min(CHAT_LOG_LINES, g_count - skipped);
    int shown = 0;
    for (int age = skipped + count - 1; age >= skipped; age--) {
        const ChatLogLine& line = kept(age);
        const float alpha = alpha_at(now - line.arrived, chat_open);
        if (alpha > 0.0f) out[shown++] = {line.text, alpha};
    }
    return shown;
}

void chat_log_scroll(int lines) { g_scrolled = std::clamp(g_scrolled + lines, 0, most_scrolled()); }
void chat_log_scroll_reset() { g_scrolled = 0; }
int chat_log_scrolled() { return g_scrolled; }

std::vector<std::string> chat_wrap(const char* text, int width, int size, TextMeasure measure) {
    std::vector<std::string> rows;
    std::string rest = text;
    while (!rest.empty()) {
        std::size_t end = fitting_prefix(rest, width, size, measure);
        std::size_t next = end;
        if (end < rest.size()) {
            const std::size_t space = rest.rfind(' ', end);  // the first character left over may be the space
            if (space != std::string::npos && space > 0) {
                end = space;
                next = space + 1;
            }
        }
        rows.push_back(rest.substr(0, end));
        rest.erase(0, next);
    }
    return rows;
}

std::string chat_typed_line_shown(const char* line, int width, int size, TextMeasure measure) {
    const std::string text = printable_for_screen(line);
    if (measure(("> " + text).c_str(), size) <= width) return "> " + text;
    std::vector<std::size_t> starts = character_ends(text);
    starts.insert(starts.begin(), 0);
    // A later start is never wider; the last (nothing left) always counts as fitting.
    const auto first = std::partition_point(starts.begin(), starts.end() - 1, [&](std::size_t start) {
        return measure(("> ..." + text.substr(start)).c_str(), size) > width;
    });
    return "> ..." + text.substr(*first);
}

void chat_log_clear() {
    g_count = 0;
    g_next = 0;
    g_scrolled = 0;
}

void chat_log_draw(double now, bool chat_open, int left, int right, int first_top, int size) {
    ShownChatLine lines[CHAT_LOG_LINES];
    const int n = chat_log_shown(lines, now, chat_open);
    const int step = size + size / 4;
    // Upwards from the newest line's last row; the chat keeps to as many rows
    // as it has lines, so the oldest rows give way to a long line.
    int rows_drawn = 0;
    for (int i = n - 1; i >= 0 && rows_drawn < CHAT_LOG_LINES; i--) {
        const std::vector<std::string> rows = chat_wrap(lines[i].text, right - left, size, MeasureText);
        for (auto row = rows.rbegin(); row != rows.rend() && rows_drawn < CHAT_LOG_LINES; ++row) {
            rows_drawn++;
            draw_shadowed_text(row->c_str(), left, first_top - rows_drawn * step, size, lines[i].alpha);
        }
    }
    if (chat_open && g_scrolled > 0) {
        char marker[64];
        std::snprintf(marker, sizeof marker, tr("-- %d mas nuevas abajo (Av Pag) --"), g_scrolled);
        DrawText(marker, left, first_top - (rows_drawn + 1) * step, size, SCROLL_MARKER);
    }
}
