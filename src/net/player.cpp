#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <raylib.h>

namespace {

constexpr float HALF_TURN = 3.1415927f;
constexpr float FULL_TURN = 6.2831855f;
constexpr float SHORTEST_GLIDE = 0.1f;
constexpr float LONGEST_GLIDE = 1.0f;

// What the module remembers between calls. A hint is only ever a guess: it
// is checked against the table it is used on.
struct PlayerLookup {
    int next_hint = 0;  // the slot find_player looks at first
};
PlayerLookup g_lookup;

float mix(float from, float to, float p) { return from + (to - from) * p; }

}  // namespace

Player* find_player(WorldState* world, int id) {
    // A server sends its players' lines in the same order every time: the
    // slot after the last one found is the likely next. Remote ids are unique
    // (a player is added only when not found); only the local slot, renamed
    // by a U line, may share one, and as the first slot it wins.
    Player* players = world->players;
    const int hint = g_lookup.next_hint;
    if (hint > 0 && hint < world->player_count && players[hint].id == id && players[0].id != id) {
        g_lookup.next_hint = hint + 1;
        return &players[hint];
    }
    for (int i = 0; i < world->player_count; i++) {
        if (players[i].id == id) {
            g_lookup.next_hint = i + 1;
            return &players[i];
        }
    }
    return nullptr;
}

Player* add_player_at(WorldState* world, int id, float x, float y, float z, float yaw, float pitch, double now) {
    if (world->player_count >= PLAYER_CAPACITY) return nullptr;
    Player* p = &world->players[world->player_count++];
    p->id = id;
    std::snprintf(p->name, sizeof p->name, "player%d", id);
    p->named = false;
    // Twice, so that both samples hold this pose whatever the slot held before.
    update_player_at(p, x, y, z, yaw, pitch, now);
    update_player_at(p, x, y, z, yaw, pitch, now);
    return p;
}

void update_player_at(Player* p, float x, float y, float z, float yaw, float pitch, double now) {
    p->from_state = p->to_state;
    p->to_state = {x, y, z, yaw, pitch, static_cast<float>(now)};
    PlayerState& from = p->from_state;
    if (p->to_state.yaw - from.yaw > HALF_TURN) from.yaw += FULL_TURN;
    if (from.yaw - p->to_state.yaw > HALF_TURN) from.yaw -= FULL_TURN;
}

void interpolate_player(Player* p) { interpolate_player_at(p, GetTime()); }

void interpolate_player_at(Player* p, double now) {
    const PlayerState& from = p->from_state;
    const PlayerState& to = p->to_state;
    const float span = std::clamp(to.time - from.time, SHORTEST_GLIDE, LONGEST_GLIDE);
    const float age = static_cast<float>(now) - to.time;
    const float t = std::min(age / span, 1.0f);
    p->state.x = mix(from.x, to.x, t);
    p->state.y = mix(from.y, to.y, t);
    p->state.z = mix(from.z, to.z, t);
    p->state.yaw = mix(from.yaw, to.yaw, t);
    p->state.pitch = mix(from.pitch, to.pitch, t);
}

void delete_player(WorldState* world, int id) {
    // The frame loop needs slot 0 in the table: a departure naming the local
    // player (or id 0 before the server assigned one) is ignored.
    if (world->player_count > 0 && world->players[0].id == id) return;
    Player* p = find_player(world, id);
    if (!p) return;
    const Player& last = world->players[world->player_count - 1];
    if (p != &last) std::memcpy(p, &last, sizeof last);
    world->player_count--;
}

void delete_all_players(WorldState* world) { world->player_count = 0; }

int player_intersects_block(int height, float x, float y, float z, int hx, int hy, int hz) {
    // Compared as doubles: a position far out of int range must not wrap.
    const double nx = std::round(x);
    const double ny = std::round(y);
    const double nz = std::round(z);
    if (height <= 0 || hx != nx || hz != nz) return 0;
    return hy <= ny && hy > ny - height ? 1 : 0;
}
