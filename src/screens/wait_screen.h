// Screens that wait on background work: they keep drawing, say in Spanish what
// they wait for, and show something that moves (a spinner, beside a progress
// bar where the size is known). Render thread.
#pragma once

#include "background.h"
#include "screen.h"

#include <functional>
#include <memory>
#include <string>

enum class WaitEnd { Done, Escaped };

struct WaitView {
    // What is waited for, asked every frame; a line feed starts a second line.
    std::function<std::string()> text;
    // How far it is; null, or a total of 0, shows a spinner.
    std::function<BackgroundProgress()> progress;
    // Over the screen under it, dimmed; else on the front end's background.
    bool over_screen = false;
    // Escape abandons the wait.
    bool escapable = false;
    // What a close request during the wait does, and the exit status; null: as
    // the screen under it says.
    std::function<int()> closed;
};

// Waits until `done` holds (asked every frame, before drawing) or Escape is
// pressed (when the view allows it), then goes on as `then` says. Input that
// arrives meanwhile is dropped.
std::unique_ptr<Screen> wait_screen(std::function<bool()> done, WaitView view,
                                    std::function<ScreenChange(WaitEnd)> then);
// The wait's overlay inside a frame of the caller's: the dimming (over
// `dim_backdrop`), text, bar or spinner.
void wait_screen_draw(const std::string& text, BackgroundProgress progress, bool dim_backdrop);
// The text centred from `top` down, the bar or spinner under it: a wait in a
// part of a screen.
void wait_indicator_draw(const std::string& text, BackgroundProgress progress, int top);
// How far down from its top that draws, for one line of text.
int wait_indicator_height();
// "Descargando remy_full: 3,2 de 12,5 MB", or "...: 3,2 MB" while the total is
// unknown; the language's decimal mark.
std::string wait_download_text(const char* what, BackgroundProgress progress);
