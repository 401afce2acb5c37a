// The in-game menu's buttons ("Opciones", "Salir del juego") and the options
// screen they open: a slider or switch per option, applied at once, the
// "Controles" list where a click on an action and then a key rebinds it,
// "Restablecer" and "Volver". Mouse and keyboard (Tab, arrows, Enter,
// Escape) both work. Render thread only.
#pragma once

#include "game_state.h"
#include "input_poll.h"

#include <raylib.h>

// What the menu asks of the session.
enum class MenuOutcome { None, Quit };

// Takes what the menu and the options screen use of the frame's input (all of
// it while the options screen is open); the rest is left for the game.
// `gui`: screen pixels an interface unit takes.
MenuOutcome menu_take_input(FrameInput* input, ViewState* view, float gui);
// The menu's buttons under its texts, or the options screen while it is open.
void menu_draw(const ViewState& view, float gui, Vector2 pointer);

// ---- Internal, for the tests. ----

// Where the menu's buttons are on a screen of sw x sh pixels.
Rectangle menu_options_button(int sw, int sh, float gui);
Rectangle menu_quit_button(int sw, int sh, float gui);
// Where the options screen puts the key of an action.
Rectangle options_screen_action_cell(Action action, int sw, int sh, float gui);
