#include "server_lines.h"

#include "base.h"
#include "chat_log.h"
#include "game_state.h"
#include "hud_config.h"
#include "line_scanner.h"
#include "movement.h"
#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <raylib.h>
#include <string>

namespace {

// The block-line check looks at the cell of the player's position and the one below.
constexpr int BODY_HEIGHT = 2;
// A name is read twice as long as it is kept, so that the cut to its field
// falls between two characters.
constexpr int NAME_FIELD = 2 * NAME_SIZE - 1;
constexpr int HUD_ID_SIZE = 32;
constexpr int SIGN_TEXT_FIELD = 63;
// Seconds of server time the day clock follows (about 30 years); float day
// phases stay precise within it.
constexpr double MAX_DAY_CLOCK = 1.0e9;

struct LineContext {
    WorldState* world;  // what the line changes
    const char* line;
    const char* format;  // the recogniser's scan_line_fields format
    int required;        // fields the conversion must yield
    double now;
    LinesApplied* applied;
};

// Each handler converts the line with its format and answers whether it matched.
using LineHandler = bool (*)(const LineContext&);

struct LineRecognizer {
    const char* format;  // begins with the line's letter and comma
    int required;
    LineHandler apply;
};

// Width-limited formats are made from their field capacity, so the two cannot drift apart.
struct SizedFormats {
    char name[32];
    char sign[48];
};

const SizedFormats SIZED_FORMATS = [] {
    SizedFormats f = {};
    std::snprintf(f.name, sizeof f.name, "N,%%d,%%%ds", NAME_FIELD);
    std::snprintf(f.sign, sizeof f.sign, "S,%%d,%%d,%%d,%%d,%%d,%%d,%%%d[^\n]", SIGN_TEXT_FIELD);
    return f;
}();

// Farthest a position from the server may lie from the origin on each axis.
constexpr float WORLD_EXTENT = 1e6f;

// "nan" and "inf" convert too; a pose or value made of them would stick for good.
bool all_finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// No place of the world lies farther out: such a pose comes from a broken
// line, and that far out floats lose the fractions the glide needs.
bool within_world(float x, float y, float z) {
    return std::fabs(x) <= WORLD_EXTENT && std::fabs(y) <= WORLD_EXTENT && std::fabs(z) <= WORLD_EXTENT;
}

// False when the line does not convert or the pose is not one the world can
// hold. Any finite heading is taken, held as mouse look holds the local
// player's: the yaw within one turn, the pitch within straight up and down.
// Unheld, a huge yaw would outgrow the arrow keys' steps, turn a model by
// infinite degrees and glide as NaN.
bool scan_pose(const LineContext& c, int* id, PlayerState* s) {
    if (scan_line_fields(c.line, c.format, id, &s->x, &s->y, &s->z, &s->yaw, &s->pitch) < c.required) return false;
    if (!all_finite({s->x, s->y, s->z, s->yaw, s->pitch}) || !within_world(s->x, s->y, s->z)) return false;
    s->yaw = wrap_yaw(s->yaw);
    s->pitch = clamp_pitch(s->pitch);
    return true;
}

float on_the_ground(const WorldState& world, float x, float z) {
    return ground_eye_height(world.terrain_heights, x, z) + BACK_ON_THE_GROUND;
}

bool on_you(const LineContext& c) {
    int id;
    PlayerState s = {};
    if (!scan_pose(c, &id, &s)) return false;
    Player& me = c.world->players[0];
    me.id = id;
    const float y = s.y == 0.0f ? on_the_ground(*c.world, s.x, s.z) : s.y;
    me.state = PlayerState{s.x, y, s.z, s.yaw, s.pitch, me.state.time};
    return true;
}

bool on_block(const LineContext& c) {
    int p, q, x, y, z, w;
    if (scan_line_fields(c.line, c.format, &p, &q, &x, &y, &z, &w) < c.required) return false;
    PlayerState& me = c.world->players[0].state;
    if (player_intersects_block(BODY_HEIGHT, me.x, me.y, me.z, x, y, z)) me.y = on_the_ground(*c.world, me.x, me.z);
    return true;
}

bool on_player(const LineContext& c) {
    int id;
    PlayerState s = {};
    if (!scan_pose(c, &id, &s)) return false;
    if (Player* p = find_player(c.world, id)) {
        update_player_at(p, s.x, s.y, s.z, s.yaw, s.pitch, c.now);
    } else {
        add_player_at(c.world, id, s.x, s.y, s.z, s.yaw, s.pitch, c.now);  // a full table leaves the player out
    }
    return true;
}

bool on_departure(const LineContext& c) {
    int id;
    if (scan_line_fields(c.line, c.format, &id) < c.required) return false;
    const Player* p = find_player(c.world, id);
    if (p && p != &c.world->players[0]) {
        chat_log_notice("players", c.now, "%s se ha ido", p->name);
    }
    delete_player(c.world, id);
    return true;
}

bool on_inventory(const LineContext& c) {
    int slot, item, count;
    if (scan_line_fields(c.line, c.format, &slot, &item, &count) < c.required) return false;
    if (slot >= 0 && slot < INVENTORY_SIZE) {
        InventorySlot& s = c.world->inventory[slot];
        s.count = count;
        s.item = count > 0 ? item : 0;
    }
    return true;
}

bool on_hud(const LineContext& c) {
    char id[HUD_ID_SIZE];
    float value;
    if (scan_line_fields(c.line, c.format, id, &value) < c.required) return false;
    if (!all_finite({value})) return false;
    hud_set_value(id, value);
    return true;
}

bool on_day(const LineContext& c) {
    double elapsed;
    int day_length;
    if (scan_line_fields(c.line, c.format, &elapsed, &day_length) < c.required) return false;
    // The server's elapsed time sets the day clock, so that every player sees
    // the same time of day; a value no clock can hold leaves it at the
    // window's.
    c.world->day_seconds = day_length;
    c.world->day_clock_offset = std::isfinite(elapsed) && std::fabs(elapsed) < MAX_DAY_CLOCK ? elapsed - c.now : 0.0;
    c.applied->day_clock_set = true;
    return true;
}

bool on_name(const LineContext& c) {
    int id;
    char name[NAME_FIELD + 1];
    if (scan_line_fields(c.line, c.format, &id, name) < c.required) return false;
    name[utf8_cut(name, NAME_SIZE - 1)] = '\0';
    Player* p = find_player(c.world, id);
    if (!p) return true;
    if (!p->named && p != &c.world->players[0]) {
        chat_log_notice("players", c.now, "%s se ha unido", name);
    }
    copy_text(p->name, name);
    p->named = true;
    return true;
}

bool on_chat(const LineContext& c) {
    chat_log_add(c.line + 2, c.now);
    return true;
}

// Recognised, but nothing in the client acts on it.
bool on_ignored(const LineContext& c) {
    int v[6];
    char text[SIGN_TEXT_FIELD + 1];
    return scan_line_fields(c.line, c.format, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], text) >= c.required;
}

// Tried in order; the first that matches handles the line.
const LineRecognizer LINE_RECOGNIZERS[] = {
    {"U,%d,%f,%f,%f,%f,%f", 6, on_you},
    {"B,%d,%d,%d,%d,%d,%d", 6, on_block},
    {"L,%d,%d,%d,%d,%d,%d", 6, on_ignored},
    {"P,%d,%f,%f,%f,%f,%f", 6, on_player},
    {"D,%d", 1, on_departure},
    {"K,%d,%d,%d", 3, on_ignored},
    {"R,%d,%d", 2, on_ignored},
    {"I,%d,%d,%d", 3, on_inventory},
    {"H,%31[^,],%f", 2, on_hud},
    {"E,%lf,%d", 2, on_day},
    {"T,", 0, on_chat},
    {SIZED_FORMATS.name, 2, on_name},
    {SIZED_FORMATS.sign, 6, on_ignored},
};

void apply_line(WorldState* world, const char* line, double now, LinesApplied* applied) {
    for (const LineRecognizer& r : LINE_RECOGNIZERS) {
        // Letter and comma first: every format starts with them.
        if (std::strncmp(line, r.format, 2) != 0) continue;
        if (r.apply({world, line, r.format, r.required, now, applied})) return;
    }
}

}  // namespace

LinesApplied parse_buffer(char* text, WorldState* world) { return parse_buffer_at(text, world, GetTime()); }

LinesApplied parse_buffer_at(char* text, WorldState* world, double now) {
    LinesApplied applied = {};
    if (!text) return applied;
    char* cursor = nullptr;
    for (char* line = tokenize(text, "\n", &cursor); line; line = tokenize(nullptr, "\n", &cursor)) {
        apply_line(world, line, now, &applied);
    }
    return applied;
}
