// The way through the client's screens: from the intro to the game, and from
// one game server session to the next (a new server, a lost connection waited
// out). Which screen follows which, and what start-up does between them, is
// said here and nowhere else. Render thread only.
#pragma once

#include "hud.h"
#include "screen.h"

#include <memory>

// The first screen, the intro. `overlays` (what the game draws with) and the
// atlas texture's name stay valid while the screens run.
std::unique_ptr<Screen> journey_begin(const OverlayResources& overlays, const unsigned* atlas_texture);
// Ends the game server session, if one runs, and forgets its players (at exit).
void journey_end_session();
