#include "menu_screen.h"

#include "input_poll.h"
#include "key_names.h"
#include "language.h"
#include "options.h"
#include "options_screen.h"
#include "render_scale.h"
#include "text_draw.h"

#include <algorithm>
#include <cstdio>
#include <raylib.h>

namespace {

// The buttons stand below the menu's texts (which end 82 pixels under the
// middle), at the interface's scale as far as the window holds them.
constexpr float BUTTONS_TOP = 90.0f;

float button_units(int sw, int sh, float gui) {
    return std::min({gui, (sh / 2.0f - BUTTONS_TOP - 10.0f) / 100.0f, (sw - 20.0f) / 260.0f});
}

Rectangle options_button(int sw, int sh, float gui) {
    const float u = button_units(sw, sh, gui);
    return {sw / 2 - 130 * u, sh / 2 + BUTTONS_TOP, 260 * u, 44 * u};
}

Rectangle quit_button(int sw, int sh, float gui) {
    const float u = button_units(sw, sh, gui);
    return {sw / 2 - 130 * u, sh / 2 + BUTTONS_TOP + 56 * u, 260 * u, 44 * u};
}

void draw_menu_texts(int sh) {
    draw_text_centred("MENU", sh / 3, 60, Color{245, 245, 245, 255});
    draw_text_centred(tr("ESC: Cerrar menu"), sh / 2, 24, Color{102, 191, 255, 255});
    draw_text_centred(tr("F2: Screenshot  F3: FPS  F4: Hitboxes  F5: Camara"), sh / 2 + 40, 18,
                      Color{180, 180, 200, 255});
    char list_key[96];
    const char* key = key_name(action_key(Action::PlayerList));
    std::snprintf(list_key, sizeof list_key, tr("%s (mantener): Jugadores conectados"), key ? key : "-");
    draw_text_centred(list_key, sh / 2 + 64, 18, Color{180, 180, 200, 255});
}

class MenuScreen : public Screen {
public:
    // A click on a button is the menu's, and so are the arrows, Enter and
    // the pad; the rest of the input goes on to the game (Escape closes the menu there).
    ScreenChange update(FrameInput& input) override {
        input_pad_as_menu_keys(&input);
        pointer_ = input.pointer;
        const int sw = GetScreenWidth(), sh = GetScreenHeight();
        const float gui = gui_units(options().gui_scale, sh);
        for (auto e = input.events.begin(); e != input.events.end(); ++e) {
            if (e->kind == InputKind::KeyPress && (e->code == KEY_UP || e->code == KEY_DOWN)) {
                focus_ = focus_ == OPTIONS ? QUIT : OPTIONS;
                continue;
            }
            const bool chosen = e->kind == InputKind::KeyPress && e->code == KEY_ENTER && focus_ != NONE;
            const bool clicked = e->kind == InputKind::ButtonPress && e->code == 0;
            if (!chosen && !clicked) continue;
            const Vector2 at = {e->x, e->y};
            if (chosen ? focus_ == QUIT : CheckCollisionPointRec(at, quit_button(sw, sh, gui))) return screen_quit(0);
            if (chosen || CheckCollisionPointRec(at, options_button(sw, sh, gui))) {
                FrameInput rest = {.events = {e + 1, input.events.end()}, .pointer = input.pointer};
                input = FrameInput{};
                return screen_push(options_screen(std::move(rest)));
            }
        }
        return screen_stay();
    }

    // Behind the options screen the menu shows nothing of its own.
    void draw(bool on_top) override {
        if (!on_top) return;
        const int sw = GetScreenWidth(), sh = GetScreenHeight();
        const float gui = gui_units(options().gui_scale, sh);
        DrawRectangle(0, 0, sw, sh, Color{0, 0, 0, 180});
        draw_menu_texts(sh);
        const Rectangle options = options_button(sw, sh, gui), quit = quit_button(sw, sh, gui);
        const float u = button_units(sw, sh, gui);
        draw_button(tr("Opciones"), options, focus_ == OPTIONS || CheckCollisionPointRec(pointer_, options), u);
        draw_button(tr("Salir del juego"), quit, focus_ == QUIT || CheckCollisionPointRec(pointer_, quit), u);
    }

    bool overlay() const override { return true; }
    bool passes_input() const override { return true; }

private:
    // The button the arrows or the pad selected; none until they are used.
    enum Focus { NONE, OPTIONS, QUIT };
    Focus focus_ = NONE;
    Vector2 pointer_ = {};
};

}  // namespace

std::unique_ptr<Screen> menu_screen() { return std::make_unique<MenuScreen>(); }
