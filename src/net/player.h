// The shared world's player table: remote players added on first sight, their
// network samples, the glide between them and removal. Samples play a little
// late, spaced by the average gap between arrivals, so that bunched samples
// still show a steady walk; one far later than expected, or moving the player
// over 10 units, shows at once. Render thread only; each operation works on
// the world it is handed. Slot 0 is the local player, never removed.
#pragma once

#include "game_state.h"

// First slot (0 included) of `world` holding `id`, or null.
Player* find_player(WorldState* world, int id);
// Takes the next free slot for `id`, named "player<id>": the pose, stamped
// `now` (window clock), is both newest samples and the playback's only one, so
// it shows there without gliding in. Null when the table is full.
Player* add_player_at(WorldState* world, int id, float x, float y, float z, float yaw, float pitch, double now);
// Stores a sample stamped `now` (window clock), shown one average gap after
// the one before (the first gap alone, held within 0.1 to 1 s), or from now
// when the playback was at rest; glides shorten, to three quarters of a gap at
// least, while that reaches it over 0.3 s later than one gap after arrival.
// Older headings unwrap to glide the shorter way.
void update_player_at(Player* p, float x, float y, float z, float yaw, float pitch, double now);
// Sets the frame's shown pose: between the two kept samples whose times
// surround `now`, resting at the newest after it.
void interpolate_player(Player* p);
void interpolate_player_at(Player* p, double now);
// QUILLMERE_TRACE_PLAYERS=1: once a frame, "[players] shown <id> <x> <y> <z>
// at <clock>" on stdout per remote player.
void trace_shown_players(const WorldState& world);
// Removes the first slot with `id` (the last slot moves into it); never the
// local player's (id 0 until assigned).
void delete_player(WorldState* world, int id);
// Empties the table (player_count becomes 0).
void delete_all_players(WorldState* world);
// 1 when unit cell (hx, hy, hz) overlaps the `height` cells topped by the
// rounded (x, y, z), else 0; 0 for height <= 0.
int player_intersects_block(int height, float x, float y, float z, int hx, int hy, int hz);
