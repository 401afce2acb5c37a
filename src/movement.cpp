#include "movement.h"

#include "game_state.h"
#include "height_grid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float WALKING_SPEED = 5.0f;
constexpr float FLYING_SPEED = 20.0f;
constexpr float GRAVITY = 25.0f;
constexpr float JUMP_SPEED = 8.0f;
constexpr float FASTEST_FALL = -250.0f;
constexpr int MIN_SUB_STEPS = 8;
constexpr float HALF_PI = 1.5707964f;
constexpr float FULL_TURN = 6.2831855f;

// Rise per unit of horizontal run of the steepest slope walked up and down: 45 degrees.
constexpr float STEEPEST_WALKABLE = 1.0f;
constexpr float CLIMB_TOLERANCE = 1.0e-4f;

float g_dy = 0.0f;  // vertical speed, 0 while standing on the ground

// Whether a step of `run` units to where the ground holds the eye at
// `ground` climbs no steeper than a walkable slope from height `y`.
bool climbable(float ground, float y, float run) {
    return ground - y <= run * STEEPEST_WALKABLE + CLIMB_TOLERANCE;
}

// Moves `s` by (mx, mz), the eye at `y` meanwhile. A rise too steep to walk
// stops the step like a wall; the part of it along the wall (one axis of the
// step) still goes where that climbs no steeper. Returns the run taken.
float horizontal_step(PlayerState* s, float mx, float mz, float y) {
    const HeightGrid* terrain = g->world.terrain_heights;
    const auto walkable = [&](float dx, float dz) {
        return climbable(ground_eye_height(terrain, s->x + dx, s->z + dz), y, std::hypot(dx, dz));
    };
    if (!walkable(mx, mz)) {
        const bool along_x = walkable(mx, 0.0f), along_z = walkable(0.0f, mz);
        if (along_x && (!along_z || std::fabs(mx) >= std::fabs(mz))) {
            mz = 0.0f;
        } else if (along_z) {
            mx = 0.0f;
        } else {
            mx = mz = 0.0f;
        }
    }
    s->x += mx;
    s->z += mz;
    return std::hypot(mx, mz);
}

}  // namespace

float ground_eye_height(const HeightGrid* terrain, float x, float z) {
    float surface;
    if (!terrain || !height_grid_surface(*terrain, x, z, &surface)) return GROUND_HEIGHT;
    return std::max(GROUND_HEIGHT, surface + EYE_HEIGHT);
}

float clamp_pitch(float pitch) { return std::clamp(pitch, -HALF_PI, HALF_PI); }

float wrap_yaw(float yaw) {
    float wrapped = std::fmod(yaw, FULL_TURN);
    if (wrapped < 0.0f) wrapped += FULL_TURN;
    return wrapped < FULL_TURN ? wrapped : 0.0f;  // a tiny negative turn rounds up to a whole one
}

void get_motion_vector(int flying, int forward_back, int sideways, float yaw, float pitch, float* vx, float* vy,
                       float* vz) {
    *vx = *vy = *vz = 0.0f;
    if (forward_back == 0 && sideways == 0) return;
    const float strafe = std::atan2(static_cast<float>(forward_back), static_cast<float>(sideways));
    const float e = yaw + strafe;
    // Walking, the pitch shortens only the motion of a sideways key. Flying, it
    // shortens and tilts the motion ahead or back; a sideways key keeps the
    // level motion whole, and alone it flies level.
    float m = sideways != 0 ? std::cos(pitch) : 1.0f;
    if (flying) {
        m = sideways != 0 ? 1.0f : std::cos(pitch);
        if (sideways == 0 || forward_back != 0) *vy = forward_back > 0 ? -std::sin(pitch) : std::sin(pitch);
    }
    *vx = std::cos(e) * m;
    *vz = std::sin(e) * m;
}

void movement_step(const HeldKeys& held, double dt) {
    PlayerState& s = g->world.players[0].state;
    int forward_back = 0;
    int sideways = 0;
    if (!g->view.chat_open) {
        forward_back = held.back - held.forward;
        sideways = held.right - held.left;
        const float step = static_cast<float>(dt);
        if (held.turn_left) s.yaw += step;
        if (held.turn_right) s.yaw -= step;
        if (held.look_up) s.pitch += step;
        if (held.look_down) s.pitch -= step;
        s.yaw = wrap_yaw(s.yaw);
        s.pitch = clamp_pitch(s.pitch);
    }
    // The view looks along (sin yaw, ., cos yaw) while the motion vector walks
    // along (sin h, ., -cos h): mirroring the heading (pi - yaw) makes W walk
    // where the view looks and D to the view's right.
    float vx, vy, vz;
    get_motion_vector(g->view.fly_mode, forward_back, sideways, static_cast<float>(M_PI) - s.yaw, s.pitch, &vx, &vy,
                      &vz);
    if (!g->view.chat_open && held.jump) {
        if (g->view.fly_mode) {
            vy = 1.0f;
        } else if (g_dy == 0.0f) {
            g_dy = JUMP_SPEED;
        }
    }
    const float speed = g->view.fly_mode ? FLYING_SPEED : WALKING_SPEED;
    const double distance = std::sqrt(std::pow(vx * speed, 2) + std::pow(vy * speed + 2.0 * std::fabs(g_dy), 2) +
                                      std::pow(vz * speed, 2));
    const int steps = std::max(MIN_SUB_STEPS, static_cast<int>(std::lround(distance * dt * 8.0)));
    const float ut = static_cast<float>(dt / steps);
    const float mx = vx * ut * speed, my = vy * ut * speed, mz = vz * ut * speed;
    for (int i = 0; i < steps; i++) {
        // Standing: on the ground, where only walking moves the player.
        const bool standing = !g->view.fly_mode && g_dy == 0.0f;
        if (g->view.fly_mode) {
            g_dy = 0.0f;
        } else {
            g_dy -= ut * GRAVITY;
            if (!(g_dy > FASTEST_FALL)) g_dy = FASTEST_FALL;
        }
        const float rise = my + g_dy * ut;
        const float run = horizontal_step(&s, mx, mz, s.y + std::max(rise, 0.0f));
        s.y += rise;
        const float ground = ground_eye_height(g->world.terrain_heights, s.x, s.z);
        // Down a walkable slope the player keeps to the ground instead of
        // falling off it in hops.
        if (s.y < ground || (standing && s.y - ground <= run * STEEPEST_WALKABLE + CLIMB_TOLERANCE)) {
            s.y = ground;
            g_dy = 0.0f;
        }
    }
}

float movement_vertical_speed() { return g_dy; }
void movement_set_vertical_speed(float value) { g_dy = value; }
