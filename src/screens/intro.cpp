/*
 * Plays the timed intro while the loading screens download, and uses how it ends to judge
 * connectivity. IntroScreen::update sleeps a little, watches for a skip and for the first loading
 * screen, and then stays, starts the final fade or ends. draw paints the frame for the time update
 * last recorded, using intro_alphas and intro_notice_alpha. Once the fade starts only the author
 * line is drawn, for half a second; end() then recaptures the cursor and hands over to `next`.
 */
#include "intro.h"

#include "cursor.h"
#include "input_poll.h"
#include "language.h"
#include "loading_screen.h"
#include "text_draw.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <raylib.h>
#include <thread>

namespace {

// Timeline in seconds from construction: the studio name fades in over 0 to 1.5 and holds until 2,
// then cross-fades into the credits until 3. From 5 the intro may end if a loading screen is
// there, from 8 the offline notice can show, and at 12 it ends anyway. The closing fade lasts 0.5.
constexpr double STUDIO_FADE_IN = 1.5;
constexpr double CROSS_FADE_START = 2.0;
constexpr double CROSS_FADE_END = 3.0;
constexpr double EARLIEST_END = 5.0;
constexpr double OFFLINE_NOTICE = 8.0;
constexpr double LATEST_END = 12.0;
constexpr double FINAL_FADE = 0.5;
// About 16 ms of sleep per update, which holds the intro to roughly 60 frames a second or fewer.
constexpr auto FRAME_PAUSE = std::chrono::milliseconds(16);
constexpr const char* STUDIO = "Tarnwick Studios";
constexpr const char* CREATED_BY = "Created by";
constexpr const char* AUTHOR = QUILLMERE_AUTHOR_CREDIT;
constexpr const char* OFFLINE = N_("No tienes conexion a internet");

// Seconds on the steady clock, not on raylib's clock; only differences are used, so the epoch does
// not matter.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Maps 0..1 to 0..255 by truncation, so 0.5 gives 127.
unsigned char alpha_byte(float a) { return static_cast<unsigned char>(static_cast<int>(a * 255.0f)); }

void centred(const char* text, int y, int size, Color colour, float alpha) {
    // Text that is nearly invisible is not drawn at all.
    if (alpha <= 0.01f) return;
    colour.a = alpha_byte(alpha);
    draw_text_centred(text, y, size, colour);
}

// The intro frames and the final fade share this line, so the author's name keeps its place while
// the rest fades out.
void draw_author(float alpha) {
    centred(AUTHOR, (GetScreenHeight() - 28) / 2 + 15, 28, WHITE, alpha);
}

void draw_intro_frame(double t, bool notice) {
    const int h = GetScreenHeight();
    const IntroAlphas a = intro_alphas(t);
    ClearBackground(BLACK);
    centred(STUDIO, (h - 40) / 2, 40, WHITE, a.studio);
    centred(CREATED_BY, (h - 20) / 2 - 35, 20, Color{200, 200, 200, 255}, a.credits);
    draw_author(a.credits);
    if (notice) draw_text_centred(tr(OFFLINE), h - 60, 18, Color{255, 80, 80, alpha_byte(intro_notice_alpha(t))});
}

class IntroScreen : public Screen {
public:
    explicit IntroScreen(ScreenNext next) : next_(std::move(next)), start_(now()) {
        compat_release_cursor();
        std::printf("[intro] run_intro() iniciado\n");
    }

    ScreenChange update(FrameInput& input) override {
        // Each frame pauses a little: the intro is a slow picture.
        std::this_thread::sleep_for(FRAME_PAUSE);
        // During the final fade, skips are ignored and the screen ends 0.5 s after the fade began.
        if (fade_start_ > 0.0) return now() - fade_start_ >= FINAL_FADE ? end() : screen_stay();
        const double t = now() - start_;
        // A skip ends at once, without the fade.
        if (input_skip_requested(input)) {
            // Connectivity is judged as at a natural end: by whether the
            // first loading screen is here by now.
            has_internet_ = loading_screens_ready(1) != 0;
            std::printf("[intro] saltada: elapsed=%.1fs, has_internet=%d\n", t, has_internet_ ? 1 : 0);
            return end();
        }
        if (loading_screens_ready(1)) {
            has_internet_ = true;
            // A loading screen that arrives before 5 s latches has_internet_, but the intro keeps
            // playing until 5 s.
            if (t >= EARLIEST_END) {
                std::printf("[intro] break: elapsed=%.1fs, has_internet=1\n", t);
                return fade();
            }
        } else if (t >= OFFLINE_NOTICE && !has_internet_ && !notice_) {
            notice_ = true;
            std::fprintf(stderr, "[intro] no hay conexion a internet despues de %.0fs\n", OFFLINE_NOTICE);
        }
        // At 12 s the fade starts whether or not a loading screen has come.
        if (t >= LATEST_END) {
            std::printf("[intro] break MAX_S: elapsed=%.1fs, has_internet=%d\n", t, has_internet_ ? 1 : 0);
            return fade();
        }
        // shown_ advances only on frames that stay, and draw reads it.
        shown_ = t;
        return screen_stay();
    }

    void draw(bool) override {
        if (fade_start_ > 0.0) {
            ClearBackground(BLACK);
            // The alpha is 1 at the start of the fade, 0.5 after 0.25 s and 0 at 0.5 s, which
            // matches FINAL_FADE; centred() stops drawing below 0.01.
            draw_author(static_cast<float>(1.0 - 2.0 * (now() - fade_start_)));
            return;
        }
        // The notice disappears as soon as a loading screen arrives, even after it was raised.
        draw_intro_frame(shown_, notice_ && !has_internet_);
    }

    // Its fades want every frame; it paces itself.
    int frame_rate() const override { return 0; }

private:
    // Only the author's line stays, and fades.
    ScreenChange fade() {
        fade_start_ = now();
        return screen_stay();
    }

    ScreenChange end() {
        std::printf("[intro] terminada (%.1fs, internet=%s)\n", now() - start_, has_internet_ ? "SI" : "NO");
        compat_capture_cursor();
        return next_();
    }

    ScreenNext next_;
    double start_;
    double shown_ = 0.0;       // the time the picture shows
    double fade_start_ = 0.0;  // 0 until the last fade starts
    bool has_internet_ = false;
    bool notice_ = false;
};

}  // namespace

// At t = 0.75 the studio alpha is 0.5; at t = 2.25 it is 0.75 and the credits are 0.25. The two
// always sum to 1 during the cross-fade.
IntroAlphas intro_alphas(double t) {
    if (t < STUDIO_FADE_IN) return {static_cast<float>(t / STUDIO_FADE_IN), 0.0f};
    if (t < CROSS_FADE_START) return {1.0f, 0.0f};
    if (t < CROSS_FADE_END) return {static_cast<float>(CROSS_FADE_END - t), static_cast<float>(t - CROSS_FADE_START)};
    return {0.0f, 1.0f};
}

// A pulse between 0 and 1 with a period of π seconds.
float intro_notice_alpha(double t) { return static_cast<float>(std::sin(2.0 * t) * 0.5 + 0.5); }

std::unique_ptr<Screen> intro_screen(ScreenNext next) { return std::make_unique<IntroScreen>(std::move(next)); }
