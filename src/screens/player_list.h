// Who is there: while its key is held, a panel in the middle lists "Jugadores
// conectados (N)" and every name the server has given, oneself marked, sorted
// without regard to case, in columns, smaller when they do not fit, and on
// pages the wheel turns when even the smallest size does not. Render thread
// only.
#pragma once

#include "chat_log.h"
#include "game_state.h"

#include <string>
#include <vector>

// Where the panel puts the names: at `size` points, `rows` by `columns` names
// on each of `pages` pages.
struct PlayerListLayout {
    int size, title_size, pad, row;
    int rows, columns, pages;
    int column_width;
};
// The largest size from 18 interface units down to 10 pixels at which the
// names, as shown, fit the `width` x `height` window on one page; at 10
// pixels, as many pages as they need.
PlayerListLayout player_list_layout(const std::vector<ListedPlayer>& listed, int width, int height, float gui,
                                    TextMeasure measure);
// `page`: any number, it wraps; `gui`: screen pixels an interface unit takes.
void player_list_draw(const WorldState& world, float gui, int page);
