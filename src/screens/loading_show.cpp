/*
 * Shows one first-phase loading image with a progress bar for LOADING_SCREEN_SECONDS, then lets go
 * of the loading screens and calls `next`. The texture id is taken once, at construction; a zero
 * id makes the first update move on at once. update decides when to end, and draw paints the image
 * scaled to cover the window, with the bar filled by the time since construction.
 */
#include "loading_show.h"

#include "input_poll.h"
#include "language.h"
#include "loading_screen.h"
#include "text_draw.h"

#include <algorithm>
#include <cstdio>
#include <raylib.h>

namespace {

constexpr float LOADING_IMAGE_WIDTH = 1344.0f;
constexpr float LOADING_IMAGE_HEIGHT = 768.0f;

void draw_loading_frame(unsigned int texture_id, double elapsed) {
    const int sw = GetScreenWidth();
    const int sh = GetScreenHeight();
    ClearBackground(Color{0, 0, 0, 255});
    // The image covers the window as if it were 1344 x 768, cut where it overflows.
    const float s = std::max(sw / LOADING_IMAGE_WIDTH, sh / LOADING_IMAGE_HEIGHT);
    // Wraps the texture id it is given in a Texture2D whose size and format are fixed here, in
    // order to draw it.
    Texture2D image = {texture_id, static_cast<int>(LOADING_IMAGE_WIDTH), static_cast<int>(LOADING_IMAGE_HEIGHT), 1,
                       PIXELFORMAT_UNCOMPRESSED_R8G8B8};
    DrawTexturePro(image, Rectangle{0, 0, LOADING_IMAGE_WIDTH, LOADING_IMAGE_HEIGHT},
                   Rectangle{(sw - LOADING_IMAGE_WIDTH * s) / 2, (sh - LOADING_IMAGE_HEIGHT * s) / 2,
                             LOADING_IMAGE_WIDTH * s, LOADING_IMAGE_HEIGHT * s},
                   Vector2{0, 0}, 0.0f, WHITE);
    const int w = sw / 3;
    DrawRectangle((sw - w) / 2, sh - 60, w, 8, Color{80, 80, 80, 255});
    // The filled share is the elapsed time over three seconds: at 1.5 s the bar is half of the
    // track's sw / 3.
    DrawRectangle((sw - w) / 2, sh - 60, static_cast<int>(elapsed / LOADING_SCREEN_SECONDS * w), 8,
                  Color{102, 191, 255, 255});
    draw_text_centred(tr("Cargando..."), sh - 95, 24, Color{245, 245, 245, 255});
}

class LoadingShowScreen : public Screen {
public:
    LoadingShowScreen(ScreenNext next, bool pause)
        : next_(std::move(next)), texture_id_(pause ? loading_screens_get(1, static_cast<unsigned int>(-1)) : 0) {
        if (texture_id_ != 0) std::printf("[main] mostrando pantalla de carga (tex id=%u)\n", texture_id_);
    }

    ScreenChange update(FrameInput& input) override {
        // With no image, the screen moves on at its first update.
        if (texture_id_ == 0) return end();
        const double shown = GetTime() - start_;
        // A skip ends the screen early; otherwise it stays until the three seconds are up.
        if (input_skip_requested(input)) {
            std::printf("[main] pantalla de carga saltada (%.1fs)\n", shown);
        } else if (shown < LOADING_SCREEN_SECONDS) {
            return screen_stay();
        }
        std::printf("[main] pantalla de carga terminada\n");
        return end();
    }

    void draw(bool) override { draw_loading_frame(texture_id_, GetTime() - start_); }

    std::optional<int> closed() override {
        std::printf("[main] ventana cerrada durante carga\n");
        return 0;
    }

private:
    // The loading screens are let go before `next` is called.
    ScreenChange end() {
        loading_screens_let_go();
        return next_();
    }

    ScreenNext next_;
    unsigned int texture_id_;
    double start_ = GetTime();
};

}  // namespace

std::unique_ptr<Screen> loading_show_screen(ScreenNext next, bool pause) {
    return std::make_unique<LoadingShowScreen>(std::move(next), pause);
}
