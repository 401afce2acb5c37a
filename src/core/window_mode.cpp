#include "window_mode.h"

#include "options.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <raylib.h>

int window_mode_start_width() { return std::max(options().window_width, MIN_WINDOW_WIDTH); }
int window_mode_start_height() { return std::max(options().window_height, MIN_WINDOW_HEIGHT); }

namespace {

bool g_fullscreen = false;

SDL_Window* window() { return static_cast<SDL_Window*>(GetWindowHandle()); }

// Holds the windowed size to the usable part of a display (the screen less its
// panels).
void fit_to_display(int display) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0) options_fit_window(usable.w, usable.h);
}

}  // namespace

void window_mode_fit_to_display() {
    // Before the window opens, the video subsystem is started to ask; the
    // window library's start then finds it running.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    fit_to_display(0);
}

bool window_mode_vsync() { return IsWindowReady() && SDL_GL_GetSwapInterval() == 1; }

// The desktop's own mode at the screen's size, so that no video mode changes
// and leaving is instant. Without a window manager to honour that, the window
// itself loses its border and covers the screen.
void window_mode_set_fullscreen(bool on) {
    if (!IsWindowReady() || on == g_fullscreen) return;
    g_fullscreen = on;
    SDL_Window* w = window();
    SDL_SetWindowFullscreen(w, 0);
    SDL_SetWindowBordered(w, on ? SDL_FALSE : SDL_TRUE);
    if (on) {
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w), 0), &screen) == 0) {
            SDL_SetWindowPosition(w, screen.x, screen.y);
            SDL_SetWindowSize(w, screen.w, screen.h);
        }
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        fit_to_display(std::max(SDL_GetWindowDisplayIndex(w), 0));
        SDL_SetWindowSize(w, window_mode_start_width(), window_mode_start_height());
        SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

void window_mode_start() {
    if (options().fullscreen) window_mode_set_fullscreen(true);
}

FrameInput window_mode_take_input() {
    FrameInput input = input_poll_take();
    if (!input_pressed(input, KEY_F11)) return input;
    window_mode_remember_size();
    window_mode_set_fullscreen(!g_fullscreen);
    Options changed = options();
    changed.fullscreen = g_fullscreen;
    options_change(changed);
    return input;
}

void window_mode_remember_size() {
    if (!IsWindowReady() || g_fullscreen) return;
    const int width = GetScreenWidth(), height = GetScreenHeight();
    if (width < MIN_WINDOW_WIDTH || height < MIN_WINDOW_HEIGHT) return;
    if (width == options().window_width && height == options().window_height) return;
    Options changed = options();
    changed.window_width = width;
    changed.window_height = height;
    options_change(changed);
}
