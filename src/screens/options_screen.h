// The options screen over the in-game menu: a slider or switch per option,
// applied at once, the "Controles" list where a click on an action and then a
// key rebinds it, "Restablecer" and "Volver". Mouse and keyboard (Tab, arrows,
// Enter, Escape) both work. Render thread only.
#pragma once

#include "input_poll.h"
#include "screen.h"

#include <memory>
#include <raylib.h>

// First takes `rest`: what followed, in its frame, the click that opened it.
// The game goes on under it without input.
std::unique_ptr<Screen> options_screen(FrameInput rest);

// A button of the menu and the options screen; `u`: screen pixels a unit.
void draw_button(const char* text, Rectangle box, bool hot, float u);
