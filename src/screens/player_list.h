// Who is there: while its key is held, a panel in the middle of the screen
// lists "Jugadores conectados (N)" and every name the server has given,
// oneself marked, sorted by name without regard to case, in columns when
// they do not fit one. Render thread only.
#pragma once

#include "game_state.h"

#include <string>
#include <vector>

struct ListedPlayer {
    std::string name;  // as the chat log shows it: printable only
    bool self;
};

// The players the server has named, and the local player (slot 0), sorted.
std::vector<ListedPlayer> player_list_entries(const WorldState& world);
// The panel; `gui` screen pixels an interface unit takes.
void player_list_draw(const WorldState& world, float gui);
