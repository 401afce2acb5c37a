// The in-game menu over the game, which goes on under it: the picture dimmed,
// the menu's texts, "Opciones" (the options screen) and "Salir del juego" (the
// client ends with status 0). The game's Escape opens and closes it. Render
// thread only.
#pragma once

#include "screen.h"

#include <memory>

std::unique_ptr<Screen> menu_screen();
