// The player table of the shared world: remote players added on first sight,
// their network samples, the per-frame glide between samples, and removal.
// Samples are played back a little late, spaced by the average gap between
// their arrivals, so that samples arriving in bunches still show a steady
// walk; a sample far later than the playback expected, or one that moved the
// player more than 10 units, is shown at once.
// Each operation works on the table of the world it is handed. Render thread
// only. Slot 0 is the local player and is never removed.
#pragma once

#include "game_state.h"

// First slot (0 included) of `world` holding `id`, or null.
Player* find_player(WorldState* world, int id);
// Takes the next free slot for `id`, named "player<id>", with the sample stored
// as both newest samples and as the playback's only one, so that it shows at
// that pose without gliding in, stamped `now` (the window clock). Null when
// the table is full.
Player* add_player_at(WorldState* world, int id, float x, float y, float z, float yaw, float pitch, double now);
// Stores a new network sample stamped `now` (the window clock) and schedules
// when the shown pose reaches it: one average gap after the sample before (the
// first gap alone, held within 0.1 to 1 s), from now when the playback had
// come to rest; glides are shortened, down to three quarters of a gap, while
// that would reach it more than 0.3 s later than one gap after its arrival.
// Older headings are unwrapped so that the glide takes the shorter way.
void update_player_at(Player* p, float x, float y, float z, float yaw, float pitch, double now);
// Sets the shown pose for this frame: between the two kept samples whose
// scheduled times surround `now`, resting at the newest after it.
void interpolate_player(Player* p);
void interpolate_player_at(Player* p, double now);
// With QUILLMERE_TRACE_PLAYERS=1, writes each remote player's shown position
// to standard output, "[players] shown <id> <x> <y> <z> at <clock>"; once a frame.
void trace_shown_players(const WorldState& world);
// Removes the first slot with `id` by moving the last slot into it. The local
// player's id (0 before the server assigned one) changes nothing.
void delete_player(WorldState* world, int id);
// Empties the table (player_count becomes 0).
void delete_all_players(WorldState* world);
// 1 when the unit cell (hx, hy, hz) overlaps the column of `height` cells whose
// top cell is the rounded position (x, y, z); 0 otherwise and for height <= 0.
int player_intersects_block(int height, float x, float y, float z, int hx, int hy, int hz);
