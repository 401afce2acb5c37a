// The way through the screens: intro to game, and one game server session to
// the next (a new server, a lost connection waited out). Which screen follows
// which, and start-up between them, is said here only. Render thread.
#pragma once

#include "hud.h"
#include "screen.h"

#include <memory>

// The first screen (the intro); `overlays` and `*atlas_texture` must stay
// valid while the screens run.
std::unique_ptr<Screen> journey_begin(const OverlayResources& overlays, const unsigned* atlas_texture);
// Ends the game server session, if one runs, and forgets its players (at exit).
void journey_end_session();
