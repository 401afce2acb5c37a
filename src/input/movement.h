// The local player's own motion: walking, jumping and falling onto the
// ground, and flying, from the held movement keys and the frame's time.
#pragma once

struct HeightGrid;
struct ViewState;
struct WorldState;

// forward_back = S - W, sideways = D - A (a stick's reading between); all zero
// when no direction is held.
void get_motion_vector(int flying, float forward_back, float sideways, float yaw, float pitch, float* vx, float* vy,
                       float* vz);

// The lowest the eye may be at (x, z): the flat ground, or EYE_HEIGHT over the
// terrain where that is higher.
float ground_eye_height(const HeightGrid* terrain, float x, float z);

struct HeldKeys {
    bool forward, back, left, right;                       // W S A D
    bool turn_left, turn_right, look_up, look_down;        // arrows
    bool jump;                                             // Space
    // A stick's or the touch joystick's push, each -1..1 as the keys give it
    // (S - W, D - A): added to the keys', it walks at its length's share of the speed.
    float stick_forward_back = 0.0f, stick_sideways = 0.0f;
};
// Moves slot 0 by `dt` seconds in sub-steps short enough that no fall passes
// through the ground; slopes up to 45 degrees are walked, a steeper rise stops
// like a wall. Summed in doubles, so that it keeps its speed however far from
// the origin. `view`: flying, and the open chat line, which holds the keys
// still.
void movement_step(const HeldKeys& keys, double dt, WorldState* world, const ViewState& view);

// A pitch held within straight down and straight up.
float clamp_pitch(float pitch);
// The same heading as `yaw` (any finite value), in [0, 2 pi).
float wrap_yaw(float yaw);

// Vertical speed of the local player (units per second, up is positive).
float movement_vertical_speed();
void movement_set_vertical_speed(float dy);
