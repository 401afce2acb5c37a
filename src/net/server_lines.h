// What the game server's lines do to the shared world: the local player's id
// and pose, the remote players, the inventory, the HUD values and the day
// clock. Render thread only.
#pragma once

struct WorldState;

// What applying the game server's lines asks of the frame loop.
struct LinesApplied {
    bool day_clock_set;  // an E line set the day clock: the loop restarts its send timer and FPS counter
};
// Applies every line of `text` to `world`, in order. `text` is a writable
// NUL-terminated block of lines as client_recv hands it out; it is split in
// place and stays the caller's to free. Unknown, malformed and empty lines
// are skipped without a message; U and P lines with a value that is not
// finite or a position beyond 1e6 on an axis count as malformed. H lines go
// to the HUD values, chat lines and arrivals and departures to the chat log.
LinesApplied parse_buffer(char* text, WorldState* world);
// Same, with the window clock given: remote players' samples are stamped with `now`.
LinesApplied parse_buffer_at(char* text, WorldState* world, double now);
