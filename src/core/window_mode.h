// The window's size and fullscreen state: taken from the options at start,
// F11 on any screen, and the last windowed size kept for the next run.
#pragma once

#include "input_poll.h"

// Before the window opens: holds the windowed size asked for to its display;
// restoring from fullscreen does the same.
void window_mode_fit_to_display();
// The windowed size the options ask for, never below 800 x 600.
int window_mode_start_width();
int window_mode_start_height();
// Fills the screen when the options ask for it (after the window is open).
void window_mode_start();
// What every screen reads its input from: input_poll_take, after an F11 in it
// switched and saved fullscreen.
FrameInput window_mode_take_input();
// Fills the screen or goes back to the window, as `on` says.
void window_mode_set_fullscreen(bool on);
// Whether vertical sync paces the frames (it does not take everywhere).
bool window_mode_vsync();
// Saves the window's size when it is windowed and was resized (before it closes).
void window_mode_remember_size();
