#include "intro.h"

#include "cursor.h"
#include "input_poll.h"
#include "loading_screen.h"
#include "text_draw.h"
#include "window_mode.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <raylib.h>
#include <thread>

namespace {

constexpr double STUDIO_FADE_IN = 1.5;
constexpr double CROSS_FADE_START = 2.0;
constexpr double CROSS_FADE_END = 3.0;
constexpr double EARLIEST_END = 5.0;
constexpr double OFFLINE_NOTICE = 8.0;
constexpr double LATEST_END = 12.0;
constexpr double FINAL_FADE = 0.5;
constexpr auto FRAME_PAUSE = std::chrono::milliseconds(16);
constexpr const char* STUDIO = "Tarnwick Studios";
constexpr const char* CREATED_BY = "Created by";
constexpr const char* AUTHOR = QUILLMERE_AUTHOR_CREDIT;
constexpr const char* OFFLINE = "No tienes conexion a internet";

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

unsigned char alpha_byte(float a) { return static_cast<unsigned char>(static_cast<int>(a * 255.0f)); }

void centred(const char* text, int y, int size, Color colour, float alpha) {
    if (alpha <= 0.01f) return;
    colour.a = alpha_byte(alpha);
    draw_text_centred(text, y, size, colour);
}

void draw_author(float alpha) {
    centred(AUTHOR, (GetScreenHeight() - 28) / 2 + 15, 28, WHITE, alpha);
}

void draw_intro_frame(double t, bool notice) {
    const int h = GetScreenHeight();
    const IntroAlphas a = intro_alphas(t);
    BeginDrawing();
    ClearBackground(BLACK);
    centred(STUDIO, (h - 40) / 2, 40, WHITE, a.studio);
    centred(CREATED_BY, (h - 20) / 2 - 35, 20, Color{200, 200, 200, 255}, a.credits);
    draw_author(a.credits);
    if (notice) draw_text_centred(OFFLINE, h - 60, 18, Color{255, 80, 80, alpha_byte(intro_notice_alpha(t))});
    EndDrawing();
    std::this_thread::sleep_for(FRAME_PAUSE);
}

void fade_out_author() {
    const double start = now();
    for (;;) {
        const double u = now() - start;
        if (u >= FINAL_FADE) break;
        window_mode_take_input();  // F11, and the frame counted as one
        BeginDrawing();
        ClearBackground(BLACK);
        draw_author(static_cast<float>(1.0 - 2.0 * u));
        EndDrawing();
        std::this_thread::sleep_for(FRAME_PAUSE);
    }
}

}  // namespace

IntroAlphas intro_alphas(double t) {
    if (t < STUDIO_FADE_IN) return {static_cast<float>(t / STUDIO_FADE_IN), 0.0f};
    if (t < CROSS_FADE_START) return {1.0f, 0.0f};
    if (t < CROSS_FADE_END) return {static_cast<float>(CROSS_FADE_END - t), static_cast<float>(t - CROSS_FADE_START)};
    return {0.0f, 1.0f};
}

float intro_notice_alpha(double t) { return static_cast<float>(std::sin(2.0 * t) * 0.5 + 0.5); }

IntroResult run_intro() {
    compat_release_cursor();
    std::printf("[intro] run_intro() iniciado\n");
    const double start = now();
    bool has_internet = false;
    bool notice = false;
    bool skipped = false;
    for (;;) {
        const double t = now() - start;
        const FrameInput input = window_mode_take_input();
        loading_screens_poll();
        if (input_skip_requested(input)) {
            // Connectivity is judged as at a natural end: by whether the
            // first loading screen is here by now.
            has_internet = loading_screens_ready(1) != 0;
            skipped = true;
            std::printf("[intro] saltada: elapsed=%.1fs, has_internet=%d\n", t, has_internet ? 1 : 0);
            break;
        }
        if (loading_screens_ready(1)) {
            has_internet = true;
            if (t >= EARLIEST_END) {
                std::printf("[intro] break: elapsed=%.1fs, has_internet=1\n", t);
                break;
            }
        } else if (t >= OFFLINE_NOTICE && !has_internet && !notice) {
            notice = true;
            std::fprintf(stderr, "[intro] no hay conexion a internet despues de %.0fs\n", OFFLINE_NOTICE);
        }
        if (t >= LATEST_END) {
            std::printf("[intro] break MAX_S: elapsed=%.1fs, has_internet=%d\n", t, has_internet ? 1 : 0);
            break;
        }
        draw_intro_frame(t, notice && !has_internet);
    }
    if (!skipped) fade_out_author();
    input_poll_discard();  // the skipping key's release is not the next screen's
    std::printf("[intro] terminada (%.1fs, internet=%s)\n", now() - start, has_internet ? "SI" : "NO");
    compat_capture_cursor();
    return has_internet ? IntroResult::LoadingScreenArrived : IntroResult::GaveUp;
}
