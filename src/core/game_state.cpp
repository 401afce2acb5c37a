/*
 * Defines the one game model and builds the player list from slot 0 and the named slots, dropping
 * empty names.
 */
#include "game_state.h"

#include "base.h"

#include <algorithm>

GameModel model;
GameModel* const g = &model;

std::vector<ListedPlayer> player_list_entries(const WorldState& world) {
    std::vector<ListedPlayer> listed;
    for (int i = 0; i < world.player_count; i++) {
        if (i > 0 && !world.players[i].named) continue;  // no name from the server yet
        if (world.players[i].name[0] != '\0') listed.push_back({world.players[i].name, i == 0});
    }
    // stable_sort keeps slot order among names that fold alike, such as "Ana" and "ana".
    std::stable_sort(listed.begin(), listed.end(), [](const ListedPlayer& a, const ListedPlayer& b) {
        return fold_case(a.name) < fold_case(b.name);
    });
    return listed;
}
