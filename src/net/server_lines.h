// What the game server's lines do to the shared world: the local player's id
// and pose, the remote players, the inventory, the HUD values and the day
// clock. Render thread only.
#pragma once

struct WorldState;

// What applying the game server's lines asks of the frame loop.
struct LinesApplied {
    bool day_clock_set;  // an E line set the day clock: the loop restarts its send timer and FPS counter
};
// Applies each line of `text` (as client_recv hands it out; split in place,
// still the caller's to free) to `world` in order. Unknown, malformed and
// empty lines are skipped silently (U and P lines with a value not finite or a
// position beyond 1e6 on an axis are malformed). H lines go to the HUD values;
// chat, arrivals and departures to the chat log.
LinesApplied parse_buffer(char* text, WorldState* world);
// Same, with the window clock given: remote players' samples are stamped with `now`.
LinesApplied parse_buffer_at(char* text, WorldState* world, double now);
