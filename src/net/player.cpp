#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <raylib.h>

namespace {

constexpr float HALF_TURN = 3.1415927f;
constexpr float FULL_TURN = 6.2831855f;
constexpr float SHORTEST_GLIDE = 0.1f;
constexpr float LONGEST_GLIDE = 1.0f;
// Bunched samples are spread out: one is reached at most this much later than
// one average gap after its arrival (and no later than the samples kept
// allow). One coming more than this after the playback came to rest restarts
// it.
constexpr float LONGEST_DELAY = 0.3f;
// A player that moved further than this between two samples was put there: it
// is shown there at once.
constexpr float LONGEST_GLIDED_STEP = 10.0f;
// Each new gap's share of the running average gap.
constexpr float GAP_WEIGHT = 1.0f / 8.0f;

// What the module remembers between calls. A hint is only ever a guess,
// checked against the table it is used on.
struct PlayerLookup {
    int next_hint = 0;  // the slot find_player looks at first
};
PlayerLookup g_lookup;

float mix(float from, float to, float p) { return from + (to - from) * p; }

void show_between(Player* p, const PlayerState& from, const PlayerState& to, float t) {
    p->state.x = mix(from.x, to.x, t);
    p->state.y = mix(from.y, to.y, t);
    p->state.z = mix(from.z, to.z, t);
    p->state.yaw = mix(from.yaw, to.yaw, t);
    p->state.pitch = mix(from.pitch, to.pitch, t);
}

// The playback holds `pose` alone, shown from its arrival on.
void restart_playback(Player* p, const PlayerState& pose) {
    p->samples[0] = {pose, pose.time};
    p->sample_count = 1;
    p->average_gap = 0.0f;
}

bool is_jump(const PlayerState& from, const PlayerState& to) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float dz = to.z - from.z;
    return dx * dx + dy * dy + dz * dz > LONGEST_GLIDED_STEP * LONGEST_GLIDED_STEP;
}

// Turns the kept samples a whole turn when `yaw` is over half a turn from the
// newest: the glide takes the shorter way.
void unwrap_headings(Player* p, float yaw) {
    const float newest = p->samples[p->sample_count - 1].pose.yaw;
    float turn = 0.0f;
    if (yaw - newest > HALF_TURN) turn = FULL_TURN;
    if (newest - yaw > HALF_TURN) turn = -FULL_TURN;
    if (turn == 0.0f) return;
    for (int i = 0; i < p->sample_count; i++) p->samples[i].pose.yaw += turn;
}

// The running average with the gap before a new sample taken in.
float take_gap(Player* p, float gap) {
    gap = std::clamp(gap, 0.0f, LONGEST_GLIDE);
    if (p->sample_count == 1) {
        p->average_gap = std::clamp(gap, SHORTEST_GLIDE, LONGEST_GLIDE);
    } else {
        p->average_gap += (gap - p->average_gap) * GAP_WEIGHT;
    }
    return p->average_gap;
}

// When the shown pose reaches a sample arriving at `arrival`: a steady walk
// shows steady however its samples bunch up.
float schedule_sample(Player* p, float arrival) {
    PlayerSample& newest = p->samples[p->sample_count - 1];
    const float step = take_gap(p, arrival - newest.pose.time);
    if (newest.shown_at <= arrival) {
        // The playback came to rest at the newest sample: it glides on from now.
        newest.shown_at = arrival;
        return arrival + step;
    }
    const float room = std::min(LONGEST_DELAY, step * (PLAYER_SAMPLE_CAPACITY - 3));
    const float latest = arrival + step + room;
    const float even = newest.shown_at + step;
    if (even <= latest) return even;
    // Too far behind: catching up over a few samples, at most a third faster,
    // rather than jumping.
    return std::max(newest.shown_at + step * 0.75f, latest);
}

void push_sample(Player* p, const PlayerSample& sample) {
    if (p->sample_count == PLAYER_SAMPLE_CAPACITY) {
        std::memmove(p->samples, p->samples + 1, sizeof p->samples[0] * (PLAYER_SAMPLE_CAPACITY - 1));
        p->sample_count--;
    }
    p->samples[p->sample_count++] = sample;
}

void add_sample(Player* p, const PlayerState& pose) {
    if (p->sample_count <= 0 || p->sample_count > PLAYER_SAMPLE_CAPACITY) return restart_playback(p, pose);
    const PlayerSample& newest = p->samples[p->sample_count - 1];
    const bool late = p->sample_count >= 2 && pose.time - newest.shown_at > LONGEST_DELAY;
    if (late || is_jump(newest.pose, pose)) return restart_playback(p, pose);
    unwrap_headings(p, pose.yaw);
    push_sample(p, {pose, schedule_sample(p, pose.time)});
}

bool players_traced() {
    static const bool traced = [] {
        const char* setting = std::getenv("QUILLMERE_TRACE_PLAYERS");
        return setting && std::strcmp(setting, "1") == 0;
    }();
    return traced;
}

}  // namespace

Player* find_player(WorldState* world, int id) {
    // A server sends its players' lines in the same order every time: the slot
    // after the last one found is the likely next. Remote ids are unique (a
    // player is added only when not found); only the local slot, renamed by a
    // U line, may share one, and as the first slot it wins.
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
    const PlayerState pose = {x, y, z, yaw, pitch, static_cast<float>(now)};
    p->from_state = pose;
    p->to_state = pose;
    restart_playback(p, pose);
    return p;
}

void update_player_at(Player* p, float x, float y, float z, float yaw, float pitch, double now) {
    p->from_state = p->to_state;
    p->to_state = {x, y, z, yaw, pitch, static_cast<float>(now)};
    PlayerState& from = p->from_state;
    if (p->to_state.yaw - from.yaw > HALF_TURN) from.yaw += FULL_TURN;
    if (from.yaw - p->to_state.yaw > HALF_TURN) from.yaw -= FULL_TURN;
    add_sample(p, p->to_state);
}

void interpolate_player(Player* p) { interpolate_player_at(p, GetTime()); }

void interpolate_player_at(Player* p, double now) {
    const int count = p->sample_count;
    if (count <= 0 || count > PLAYER_SAMPLE_CAPACITY) return;
    const float clock = static_cast<float>(now);
    int next = 0;
    while (next < count && p->samples[next].shown_at <= clock) next++;
    if (next == 0 || next == count) {
        const PlayerState& only = p->samples[next == 0 ? 0 : count - 1].pose;
        show_between(p, only, only, 0.0f);
        return;
    }
    const PlayerSample& from = p->samples[next - 1];
    const PlayerSample& to = p->samples[next];
    show_between(p, from.pose, to.pose, (clock - from.shown_at) / (to.shown_at - from.shown_at));
}

void trace_shown_players(const WorldState& world) {
    if (!players_traced()) return;
    for (int i = 1; i < world.player_count; i++) {
        const Player& p = world.players[i];
        std::printf("[players] shown %d %.2f %.2f %.2f at %.3f\n", p.id, p.state.x, p.state.y, p.state.z, GetTime());
    }
}

void delete_player(WorldState* world, int id) {
    // The frame loop needs slot 0 in the table.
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
