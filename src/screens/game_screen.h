// The game: each frame the local player moves from the input, the server's
// lines are applied, the pose is sent, the other players glide, and the world,
// the HUD and the overlays are drawn. One game server session after another
// runs in it (a new server, a reconnect). Render thread only.
#pragma once

#include "fps_counter.h"
#include "game_state.h"
#include "hud.h"
#include "screen.h"

#include <functional>
#include <memory>

// Per-session timers of the frame loop; zeroed at every session start.
struct SessionTimers {
    FpsCounter fps;
    double send_timer;
    double previous_frame_time;
    double clocks_restarted;  // when the game server's clock last restarted them; 0: never
};

// The screens that bring the next session (a connect, the wait for a lost
// connection). When they give the game back a new session begins: the local
// player starts again at the spawn point, the timers restart.
struct GameSessions {
    // The player asked for another game server, now in the record.
    std::function<ScreenChange()> new_server;
    // The connection was lost while losses are waited out; the game stays on
    // screen as it last was.
    std::function<ScreenChange()> connection_lost;
};

// From a session just started. "Salir del juego" and a close request end the
// client with status 0.
std::unique_ptr<Screen> game_screen(GameModel* m, const OverlayResources& overlays, GameSessions sessions);
// Releases what the game created on the GPU (before the window closes).
void game_screen_release();

// The server changed the day clock: the send timer and the frame rate count
// restart, at most once in this many seconds, so that a server sending its
// clock again and again stops neither the poses nor the figure. Twice the
// count's one-second window: a restart never falls in the frame before the
// count reads.
inline constexpr double CLOCK_RESTART_INTERVAL = 2.0;
void restart_clocks(SessionTimers* timers, double now);

// Longest frame time handed to movement.
inline constexpr float MAX_FRAME_TIME = 0.2f;
// Frame time for movement: the clock difference held within 0..MAX_FRAME_TIME.
float frame_time_step(double previous, double now);
// Keeps view_player and inset_player inside the player table.
void wrap_view_indices(GameModel* m);
// The world stands on the terrain in model slot `slot`, or, for a slot below
// 0, on the flat ground; the "[T14]" lines the end-to-end tests read say which.
void world_take_terrain(WorldState* world, int slot);
