// Screens that wait on background work: they keep drawing at the frame rate,
// say in Spanish what they wait for, and show something that moves (a
// spinner, beside a progress bar where the size is known). Render thread.
#pragma once

#include "background.h"

#include <functional>
#include <string>

enum class WaitEnd { Done, Escaped, CloseRequested };

struct WaitView {
    // What is waited for, asked every frame; a line feed starts a second line.
    std::function<std::string()> text;
    // How far it is; null, or a total of 0, shows a spinner.
    std::function<BackgroundProgress()> progress;
    // What stays on screen behind the wait, dimmed; null: the front end's background.
    std::function<void()> backdrop;
    // Escape abandons the wait.
    bool escapable = false;
};

// Draws frames until `done` holds (asked before every frame), Escape is
// pressed (when the view allows it) or the window is asked to close. Input
// that arrives meanwhile is dropped.
WaitEnd wait_screen_run(const std::function<bool()>& done, const WaitView& view);
// The wait's overlay inside a frame of the caller's: the dimming (over
// `dim_backdrop`), the text and the bar or spinner.
void wait_screen_draw(const std::string& text, BackgroundProgress progress, bool dim_backdrop);
// The text centred from `top` down, and the bar or spinner under it, for a
// screen that shows a wait in a part of itself.
void wait_indicator_draw(const std::string& text, BackgroundProgress progress, int top);
// "3,2 de 12,5 MB" (bytes in megabytes with a decimal comma); "3,2 MB" while
// the total is unknown.
std::string wait_megabytes(long long done, long long total);
// "Descargando remy_full: 3,2 de 12,5 MB".
std::string wait_download_text(const char* what, BackgroundProgress progress);
