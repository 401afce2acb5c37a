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

// The player's position while a frame moves it, in doubles: beyond about
// 262,144 from the origin a sub-step is less than half a float's step there,
// and added to a float pose it would be lost.
struct Position {
    double x, y, z;
};

// What the float pose could not hold of the motion so far, and the pose left
// with it: the next frame goes on from the whole position unless something
// else (a U line) has moved the player since. Without it a frame's step that
// is still below a float's step would be lost or rounded up, every frame.
struct Leftover {
    Position rest;
    float x, y, z;
};
Leftover g_leftover = {};

// Whether a step of `run` units to where the ground holds the eye at
// `ground` climbs no steeper than a walkable slope from height `y`.
bool climbable(float ground, double y, double run) {
    return ground - y <= run * STEEPEST_WALKABLE + CLIMB_TOLERANCE;
}

float ground_at(const HeightGrid* terrain, double x, double z) {
    return ground_eye_height(terrain, static_cast<float>(x), static_cast<float>(z));
}

// The run between the places where the ground is looked up for two
// positions: at float positions, which far out lie farther apart than a
// sub-step, so that a slope's rise is measured over the run it was found on.
double sampled_run(double x0, double z0, double x1, double z1) {
    const auto to_float = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    return std::hypot(to_float(x1) - to_float(x0), to_float(z1) - to_float(z0));
}

// Moves `p` by (mx, mz) over `terrain`, the eye at `y` meanwhile. A rise too steep to walk
// stops the step like a wall; the part of it along the wall (one axis of the
// step) still goes where that climbs no steeper. Returns the run taken, as
// the ground lookups see it.
double horizontal_step(const HeightGrid* terrain, Position* p, double mx, double mz, double y) {
    const auto walkable = [&](double dx, double dz) {
        return climbable(ground_at(terrain, p->x + dx, p->z + dz), y, sampled_run(p->x, p->z, p->x + dx, p->z + dz));
    };
    if (!walkable(mx, mz)) {
        const bool along_x = walkable(mx, 0.0), along_z = walkable(0.0, mz);
        if (along_x && (!along_z || std::fabs(mx) >= std::fabs(mz))) {
            mz = 0.0;
        } else if (along_z) {
            mx = 0.0;
        } else {
            mx = mz = 0.0;
        }
    }
    const Position from = *p;
    p->x += mx;
    p->z += mz;
    return sampled_run(from.x, from.z, p->x, p->z);
}

Position whole_position(const PlayerState& s) {
    Position p = {s.x, s.y, s.z};
    if (s.x == g_leftover.x && s.y == g_leftover.y && s.z == g_leftover.z) {
        p = {p.x + g_leftover.rest.x, p.y + g_leftover.rest.y, p.z + g_leftover.rest.z};
    }
    return p;
}

void store_position(const Position& p, PlayerState* s) {
    s->x = static_cast<float>(p.x);
    s->y = static_cast<float>(p.y);
    s->z = static_cast<float>(p.z);
    g_leftover = {{p.x - s->x, p.y - s->y, p.z - s->z}, s->x, s->y, s->z};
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

void get_motion_vector(int flying, float forward_back, float sideways, float yaw, float pitch, float* vx, float* vy,
                       float* vz) {
    *vx = *vy = *vz = 0.0f;
    if (forward_back == 0 && sideways == 0) return;
    const float strafe = std::atan2(forward_back, sideways);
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

void movement_step(const HeldKeys& held, double dt, WorldState* world, const ViewState& view) {
    PlayerState& s = world->players[0].state;
    float forward_back = 0.0f;
    float sideways = 0.0f;
    if (!view.chat_open) {
        forward_back = std::clamp(static_cast<float>(held.back - held.forward) + held.stick_forward_back, -1.0f, 1.0f);
        sideways = std::clamp(static_cast<float>(held.right - held.left) + held.stick_sideways, -1.0f, 1.0f);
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
    get_motion_vector(view.fly_mode, forward_back, sideways, static_cast<float>(M_PI) - s.yaw, s.pitch, &vx, &vy,
                      &vz);
    // Keys give a whole push, a diagonal too; a stick part of one.
    const float push = std::min(1.0f, std::hypot(forward_back, sideways));
    vx *= push;
    vy *= push;
    vz *= push;
    if (!view.chat_open && held.jump) {
        if (view.fly_mode) {
            vy = 1.0f;
        } else if (g_dy == 0.0f) {
            g_dy = JUMP_SPEED;
        }
    }
    const float speed = view.fly_mode ? FLYING_SPEED : WALKING_SPEED;
    const double distance = std::sqrt(std::pow(vx * speed, 2) + std::pow(vy * speed + 2.0 * std::fabs(g_dy), 2) +
                                      std::pow(vz * speed, 2));
    const int steps = std::max(MIN_SUB_STEPS, static_cast<int>(std::lround(distance * dt * 8.0)));
    const float ut = static_cast<float>(dt / steps);
    const float mx = vx * ut * speed, my = vy * ut * speed, mz = vz * ut * speed;
    Position p = whole_position(s);
    for (int i = 0; i < steps; i++) {
        // Standing: on the ground, where only walking moves the player.
        const bool standing = !view.fly_mode && g_dy == 0.0f;
        if (view.fly_mode) {
            g_dy = 0.0f;
        } else {
            g_dy -= ut * GRAVITY;
            if (!(g_dy > FASTEST_FALL)) g_dy = FASTEST_FALL;
        }
        const float rise = my + g_dy * ut;
        const double run = horizontal_step(world->terrain_heights, &p, mx, mz, p.y + std::max(rise, 0.0f));
        p.y += rise;
        const float ground = ground_at(world->terrain_heights, p.x, p.z);
        // Down a walkable slope the player keeps to the ground instead of
        // falling off it in hops.
        if (p.y < ground || (standing && p.y - ground <= run * STEEPEST_WALKABLE + CLIMB_TOLERANCE)) {
            p.y = ground;
            g_dy = 0.0f;
        }
    }
    store_position(p, &s);
}

float movement_vertical_speed() { return g_dy; }
void movement_set_vertical_speed(float value) { g_dy = value; }
