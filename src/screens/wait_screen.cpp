/*
 * Draws the wait display and provides a screen that waits on a completion test. wait_screen_draw
 * dims or clears the frame, then calls wait_indicator_draw to put text lines, a progress bar and a
 * turning spinner a font height above the middle. WaitScreen reads its text and progress from the
 * view's callbacks on each draw. Its update asks the completion test first, then checks Escape,
 * and swallows the rest of the frame's input.
 */
#include "wait_screen.h"

#include "base.h"
#include "input_poll.h"
#include "language.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <raylib.h>

namespace {

constexpr Color BACKGROUND = {20, 20, 30, 255};
constexpr Color DIM = {0, 0, 0, 180};
constexpr Color TEXT = {102, 191, 255, 255};
constexpr Color TRACK = {80, 80, 80, 255};
constexpr int FONT = 24;
constexpr int LINE_GAP = 34;
constexpr float SPINNER_RADIUS = 16.0f;
constexpr float SPINNER_TURNS_PER_SECOND = 1.2f;
constexpr double BYTES_PER_MB = 1024.0 * 1024.0;

// "12,5": one decimal, with the decimal mark of the language ("," in Spanish).
std::string megabytes(long long bytes) {
    char text[32];
    // Only the first character of the translated mark replaces the point: 3355443 bytes / 1048576
    // prints "3.2", which becomes "3,2".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / BYTES_PER_MB);
    // TRANSLATORS: the decimal mark of a number of megabytes.
    if (char* point = std::strchr(text, '.')) *point = *tr(",");
    return text;
}

void draw_spinner(int cx, int cy) {
    // The start angle turns with time: at 1 s, 1.2 × 360 = 432, which mod 360 gives 72 degrees.
    const float start = std::fmod(static_cast<float>(GetTime()) * SPINNER_TURNS_PER_SECOND * 360.0f, 360.0f);
    const Vector2 centre = {static_cast<float>(cx), static_cast<float>(cy)};
    // A grey full ring serves as the track under a 270-degree arc that rotates.
    DrawRing(centre, SPINNER_RADIUS - 4.0f, SPINNER_RADIUS, 0.0f, 360.0f, 32, Color{60, 60, 70, 255});
    DrawRing(centre, SPINNER_RADIUS - 4.0f, SPINNER_RADIUS, start, start + 270.0f, 32, TEXT);
}

void draw_bar(int cx, int top, int width, BackgroundProgress p) {
    // The share is clamped to 0..1; done at or over total fills the bar, so a total of 0 with some
    // done never divides.
    const double share = p.done <= 0 ? 0.0 : p.done >= p.total ? 1.0 : static_cast<double>(p.done) / p.total;
    DrawRectangle(cx - width / 2, top, width, 8, TRACK);
    DrawRectangle(cx - width / 2, top, static_cast<int>(share * width), 8, TEXT);
}

std::string wait_megabytes(long long done, long long total) {
    // With the total unknown, only the amount is shown, such as "3,2 MB".
    if (total <= 0) return megabytes(done) + " MB";
    return text_printf(tr("%s de %s MB"), megabytes(done).c_str(), megabytes(total).c_str());
}

}  // namespace

std::string wait_download_text(const char* what, BackgroundProgress progress) {
    return text_printf(tr("Descargando %s: %s"), what, wait_megabytes(progress.done, progress.total).c_str());
}

void wait_screen_draw(const std::string& text, BackgroundProgress progress, bool dim_backdrop) {
    const int w = GetScreenWidth();
    const int h = GetScreenHeight();
    if (dim_backdrop) {
        DrawRectangle(0, 0, w, h, DIM);
    } else {
        ClearBackground(BACKGROUND);
    }
    wait_indicator_draw(text, progress, h / 2 - FONT);
}

// A line, then the spinner's circle below the bar's place (the lower of the two).
int wait_indicator_height() { return LINE_GAP + 12 + 2 * static_cast<int>(SPINNER_RADIUS); }

void wait_indicator_draw(const std::string& text, BackgroundProgress progress, int top) {
    const int w = GetScreenWidth();
    int y = top;
    // The test is <= so that empty text, or a trailing line feed, still draws one empty line. For
    // example, "a\nb" draws two lines and moves y down by 68.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        DrawText(line.c_str(), (w - MeasureText(line.c_str(), FONT)) / 2, y, FONT, TEXT);
        y += LINE_GAP;
        start = end + 1;
    }
    // The spinner turns also beside a bar: a transfer that stalls leaves the
    // bar still, and the player still sees that the client is alive.
    if (progress.total > 0) {
        // The bar takes the middle third of the width. The spinner's centre sits two radii right
        // of the bar's end at w / 2 + w / 6.
        draw_bar(w / 2, y + 12, w / 3, progress);
        draw_spinner(w / 2 + w / 6 + 2 * static_cast<int>(SPINNER_RADIUS), y + 16);
    } else {
        // Without a total, the spinner is centred and its top starts at y + 12, where the bar
        // would be.
        draw_spinner(w / 2, y + 12 + static_cast<int>(SPINNER_RADIUS));
    }
}

namespace {

class WaitScreen : public Screen {
public:
    WaitScreen(std::function<bool()> done, WaitView view, std::function<ScreenChange(WaitEnd)> then)
        : done_(std::move(done)), view_(std::move(view)), then_(std::move(then)) {}

    ScreenChange update(FrameInput& input) override {
        // Finished work is checked before Escape, so completion wins when both happen in the same
        // frame.
        if (done_()) return then_(WaitEnd::Done);
        if (view_.escapable && input_pressed(input, KEY_ESCAPE)) return then_(WaitEnd::Escaped);
        // Everything but the pointer is removed from the frame's input, so keys and clicks are
        // dropped during the wait.
        input = FrameInput{.pointer = input.pointer};
        return screen_stay();
    }

    void draw(bool) override {
        // Missing callbacks give empty text and a {0, 0} progress, which draws the spinner alone.
        wait_screen_draw(view_.text ? view_.text() : std::string(),
                         view_.progress ? view_.progress() : BackgroundProgress{0, 0}, view_.over_screen);
    }

    bool overlay() const override { return view_.over_screen; }

    // A null callback returns nothing, which leaves the close request for the screen under it to
    // answer.
    std::optional<int> closed() override { return view_.closed ? std::optional<int>(view_.closed()) : std::nullopt; }

private:
    std::function<bool()> done_;
    WaitView view_;
    std::function<ScreenChange(WaitEnd)> then_;
};

}  // namespace

std::unique_ptr<Screen> wait_screen(std::function<bool()> done, WaitView view,
                                    std::function<ScreenChange(WaitEnd)> then) {
    return std::make_unique<WaitScreen>(std::move(done), std::move(view), std::move(then));
}
