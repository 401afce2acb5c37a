// The per-session frame loop: the top of the module graph, included by main
// only.
#pragma once

#include "fps_counter.h"
#include "game_state.h"
#include "hud.h"

#include <raylib.h>

// Per-session timers of the frame loop; zeroed at every session start.
struct SessionTimers {
    FpsCounter fps;
    double send_timer;
    double previous_frame_time;
    double clocks_restarted;  // when the game server's clock last restarted them; 0: never
};

enum class FrameLoopEnd { CloseRequested, RestartSession, ConnectionLost };

// Runs frames until the window is asked to close, a new session is wanted or
// the connection was lost (while losses are waited out).
FrameLoopEnd app_run_frame_loop(SessionTimers* timers, const OverlayResources& overlays);
// Draws the world and the HUD as the last frame left them, without moving
// anything: what stays on screen behind a wait. Inside the caller's frame.
void app_draw_still(const SessionTimers& timers, const OverlayResources& overlays);
// Releases what the frame loop created on the GPU (before the window closes).
void app_release();

// The game server changed the day clock: the pose's send timer and the frame
// rate count start again, at most once in CLOCK_RESTART_INTERVAL seconds, so
// that a server sending its clock again and again can stop neither the poses
// nor the frame rate's figure. Twice the count's one-second window: a restart
// never falls in the frame before the count reads.
inline constexpr double CLOCK_RESTART_INTERVAL = 2.0;
void restart_clocks(SessionTimers* timers, double now);

// Longest frame time handed to movement.
inline constexpr float MAX_FRAME_TIME = 0.2f;
// Frame time for movement: the clock difference held within 0..MAX_FRAME_TIME.
float frame_time_step(double previous, double now);
// Keeps view_player and inset_player inside the player table.
void wrap_view_indices(GameModel* m);
