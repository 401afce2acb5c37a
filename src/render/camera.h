// The cameras of the 3-D views: raylib's perspective camera, the view from a
// player in first or third person, the floor under a third-person camera, and
// the test whether a sphere can show in a view.
#pragma once

#include "game_state.h"

#include <raylib.h>

// A perspective camera with +Y up and a vertical field of view in degrees.
Camera3D perspective_camera(Vector3 position, Vector3 target, float fovy);

// False when the sphere lies wholly beside, above, below or behind the view at
// `aspect` width over height.
bool sphere_in_view(const Camera3D& camera, float aspect, Vector3 centre, float radius);

// Pitch the view direction is held within (the stored pitch may reach further).
inline constexpr float VIEW_PITCH_LIMIT = 1.5707964f - 0.001f;
// The game's field of view (degrees, vertical) unless the options change it.
inline constexpr float DEFAULT_FIELD_OF_VIEW = 60.0f;
// At `p`'s eye in first person, 5 units behind and 2 above it in third person;
// `fovy` degrees high.
Camera3D view_camera(const PlayerState& p, int third_person, float fovy = DEFAULT_FIELD_OF_VIEW);
// Least height of a third-person camera above the ground below it.
inline constexpr float CAMERA_ABOVE_GROUND = 0.5f;
// Raises a camera lower than CAMERA_ABOVE_GROUND over `ground_y` along the
// line to the player's eye.
void keep_camera_above_ground(Camera3D* camera, Vector3 eye, float ground_y);
