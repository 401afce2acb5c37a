// The per-session frame loop and its cameras: the top of the module graph,
// included by main only.
#pragma once

#include "game_state.h"
#include "overlays.h"

#include <raylib.h>

// Per-session timers of the frame loop; zeroed at every session start.
struct SessionTimers {
    FpsCounter fps;
    double send_timer;
    double previous_frame_time;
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

// Longest frame time handed to movement.
inline constexpr float MAX_FRAME_TIME = 0.2f;
// Frame time for movement: the clock difference held within 0..MAX_FRAME_TIME.
float frame_time_step(double previous, double now);
// Keeps view_player and inset_player inside the player table.
void wrap_view_indices(GameModel* m);
// Pitch the view direction is held within (the stored pitch may reach further).
inline constexpr float VIEW_PITCH_LIMIT = 1.5707964f - 0.001f;
// Camera of a view from player state `p`: at the eye in first person, 5 units
// behind and 2 above it in third person.
Camera3D view_camera(const PlayerState& p, int third_person);
// Least height of a third-person camera above the ground below it.
inline constexpr float CAMERA_ABOVE_GROUND = 0.5f;
// Raises a camera that sits lower than CAMERA_ABOVE_GROUND over `ground_y` by
// moving it along the line to the player's eye.
void keep_camera_above_ground(Camera3D* camera, Vector3 eye, float ground_y);
