#include "commands.h"

#include "base.h"
#include "chat_log.h"
#include "game_state.h"
#include "hud_config.h"
#include "movement.h"
#include "player.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <initializer_list>
#include <raylib.h>
#include <string>

namespace {

// The block-line check looks at the cell of the player's position and the one below.
constexpr int BODY_HEIGHT = 2;
constexpr int NAME_FIELD = NAME_SIZE - 1;
constexpr int HUD_ID_SIZE = 32;
constexpr int SIGN_TEXT_FIELD = 63;
constexpr int HOST_FIELD = 128;
// Seconds of server time the day clock follows (about 30 years); float day
// phases stay precise within it.
constexpr double MAX_DAY_CLOCK = 1.0e9;

// --- Game server lines -----------------------------------------------------

const char* skip_blanks(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    return p;
}

// Where sscanf's reading of the number that strtof or strtod read from
// `start` to `end` ends, or null when sscanf refuses it. sscanf takes in every
// character that may still continue a number: an exponent mark (and its sign)
// without digits is taken and ignored, "0x" without hex digits and a broken
// "infinity" are refused, and a NaN ends after its three letters.
const char* number_end_as_sscanf(const char* start, const char* end) {
    const char* digits = start + (*start == '+' || *start == '-');
    // The common case first: a plain decimal number ended by a separator.
    if (*end == ',' || *end == '\0' || *end == '\r') {
        if (std::isdigit(static_cast<unsigned char>(*digits)) && digits[1] != 'x' && digits[1] != 'X') return end;
    }
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (strncasecmp(digits, "nan", 3) == 0) return digits + 3;
    if (strncasecmp(digits, "inf", 3) == 0) {
        if (end == digits + 3 && (*end == 'i' || *end == 'I')) return nullptr;  // "infin...", not "infinity"
        return end;
    }
    if (end == digits + 1 && *digits == '0' && (*end == 'x' || *end == 'X')) {
        return end[1] == '.' ? end + 2 : nullptr;  // "0x." reads as 0
    }
    const char* marks = hex ? "pP" : "eE";
    const bool exponent_read = std::find_first_of(digits, end, marks, marks + 2) != end;
    if (!exponent_read && (*end == marks[0] || *end == marks[1])) return end + 1 + (end[1] == '+' || end[1] == '-');
    return end;
}

// A field of up to `width` characters that `stop` does not refuse; false
// when it would be empty.
template <typename Stop>
bool copy_field(const char** p, char* out, int width, Stop stop) {
    int n = 0;
    while (n < width && (*p)[n] && !stop((*p)[n])) {
        out[n] = (*p)[n];
        n++;
    }
    if (n == 0) return false;  // the destination is left as it was, as sscanf leaves it
    out[n] = '\0';
    *p += n;
    return true;
}

struct LineContext {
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
// line, and that far from the origin floats lose the fractions the glide needs.
bool within_world(float x, float y, float z) {
    return std::fabs(x) <= WORLD_EXTENT && std::fabs(y) <= WORLD_EXTENT && std::fabs(z) <= WORLD_EXTENT;
}

// The id and pose of a U or P line; false when the line does not convert or
// the pose is not one the world can hold. Any finite heading is taken, held
// as mouse look holds the local player's: the yaw within one turn, the pitch
// within straight up and down. Unheld, a huge yaw would outgrow the arrow
// keys' steps, turn a model by infinite degrees and glide as NaN.
bool scan_pose(const LineContext& c, int* id, PlayerState* s) {
    if (scan_line_fields(c.line, c.format, id, &s->x, &s->y, &s->z, &s->yaw, &s->pitch) < c.required) return false;
    if (!all_finite({s->x, s->y, s->z, s->yaw, s->pitch}) || !within_world(s->x, s->y, s->z)) return false;
    s->yaw = wrap_yaw(s->yaw);
    s->pitch = clamp_pitch(s->pitch);
    return true;
}

float on_the_ground(float x, float z) {
    return ground_eye_height(g->world.terrain_heights, x, z) + BACK_ON_THE_GROUND;
}

bool on_you(const LineContext& c) {
    int id;
    PlayerState s = {};
    if (!scan_pose(c, &id, &s)) return false;
    Player& me = g->world.players[0];
    me.id = id;
    const float y = s.y == 0.0f ? on_the_ground(s.x, s.z) : s.y;
    me.state = PlayerState{s.x, y, s.z, s.yaw, s.pitch, me.state.time};
    return true;
}

bool on_block(const LineContext& c) {
    int p, q, x, y, z, w;
    if (scan_line_fields(c.line, c.format, &p, &q, &x, &y, &z, &w) < c.required) return false;
    PlayerState& me = g->world.players[0].state;
    if (player_intersects_block(BODY_HEIGHT, me.x, me.y, me.z, x, y, z)) me.y = on_the_ground(me.x, me.z);
    return true;
}

bool on_player(const LineContext& c) {
    int id;
    PlayerState s = {};
    if (!scan_pose(c, &id, &s)) return false;
    if (Player* p = find_player(id)) {
        update_player_at(p, s.x, s.y, s.z, s.yaw, s.pitch, c.now);
    } else {
        add_player_at(id, s.x, s.y, s.z, s.yaw, s.pitch, c.now);  // a full table leaves the player out
    }
    return true;
}

bool on_departure(const LineContext& c) {
    int id;
    if (scan_line_fields(c.line, c.format, &id) < c.required) return false;
    const Player* p = find_player(id);
    if (p && p != &g->world.players[0]) {
        chat_log_notice("players", (std::string(p->name) + " se ha ido").c_str(), c.now);
    }
    delete_player(id);
    return true;
}

bool on_inventory(const LineContext& c) {
    int slot, item, count;
    if (scan_line_fields(c.line, c.format, &slot, &item, &count) < c.required) return false;
    if (slot >= 0 && slot < INVENTORY_SIZE) {
        g->world.inventory[slot].count = count;
        g->world.inventory[slot].item = count > 0 ? item : 0;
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
    // the same time of day; a value no clock can hold leaves it at the window's.
    g->world.day_seconds = day_length;
    g->world.day_clock_offset = std::isfinite(elapsed) && std::fabs(elapsed) < MAX_DAY_CLOCK ? elapsed - c.now : 0.0;
    c.applied->day_clock_set = true;
    return true;
}

bool on_name(const LineContext& c) {
    int id;
    char name[NAME_SIZE];
    if (scan_line_fields(c.line, c.format, &id, name) < c.required) return false;
    Player* p = find_player(id);
    if (!p) return true;
    if (!p->named && p != &g->world.players[0]) {
        chat_log_notice("players", (std::string(name) + " se ha unido").c_str(), c.now);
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

void apply_line(const char* line, double now, LinesApplied* applied) {
    for (const LineRecognizer& r : LINE_RECOGNIZERS) {
        // Letter and comma first: every format starts with them.
        if (std::strncmp(line, r.format, 2) != 0) continue;
        if (r.apply({line, r.format, r.required, now, applied})) return;
    }
}

// --- Chat commands -----------------------------------------------------------

struct CommandFields {
    char word[2][HOST_FIELD + 1];
    int number[3];
};

// Converts the line with the command's pattern; the result is sscanf's.
using CommandScan = int (*)(const char* line, const char* pattern, CommandFields* f);
using CommandEffect = CommandOutcome (*)(int fields, const CommandFields& f);

struct ChatCommand {
    const char* pattern;
    CommandScan scan;  // null: the whole line must equal the pattern
    int required;      // fields a pattern must yield at least
    CommandEffect effect;  // null: consumed without effect
};

int scan_words(const char* line, const char* pattern, CommandFields* f) {
    return std::sscanf(line, pattern, f->word[0], f->word[1]);
}

int scan_word_number(const char* line, const char* pattern, CommandFields* f) {
    return std::sscanf(line, pattern, f->word[0], &f->number[0]);
}

int scan_numbers(const char* line, const char* pattern, CommandFields* f) {
    return std::sscanf(line, pattern, &f->number[0], &f->number[1], &f->number[2]);
}

// The frame loop ends the session at the end of this frame; the next one
// connects to the new server.
CommandOutcome go_online(int fields, const CommandFields& f) {
    copy_text(g->session.server_addr, f.word[0]);
    g->session.server_port = fields >= 2 ? f.number[0] : DEFAULT_GAME_PORT;
    g->session.online = 1;
    return CommandOutcome::NewServer;
}

// Tried in order; the first match consumes the line.
const ChatCommand CHAT_COMMANDS[] = {
    {"/identity %128s %128s", scan_words, 2, nullptr},
    {"/logout", nullptr, 0, nullptr},
    {"/login %128s", scan_words, 1, nullptr},
    {"/online %128s %d", scan_word_number, 1, go_online},
    {"/view %d", scan_numbers, 1, nullptr},
    {"/copy", nullptr, 0, nullptr},
    {"/paste", nullptr, 0, nullptr},
    {"/tree", nullptr, 0, nullptr},
    {"/array %d %d %d", scan_numbers, 3, nullptr},
    {"/array %d", scan_numbers, 1, nullptr},
    {"/fcube", nullptr, 0, nullptr},
    {"/cube", nullptr, 0, nullptr},
    {"/fsphere %d", scan_numbers, 1, nullptr},
    {"/sphere %d", scan_numbers, 1, nullptr},
    {"/fcirclex %d", scan_numbers, 1, nullptr},
    {"/circlex %d", scan_numbers, 1, nullptr},
    {"/fcircley %d", scan_numbers, 1, nullptr},
    {"/circley %d", scan_numbers, 1, nullptr},
    {"/fcirclez %d", scan_numbers, 1, nullptr},
    {"/circlez %d", scan_numbers, 1, nullptr},
    {"/fcylinder %d", scan_numbers, 1, nullptr},
    {"/cylinder %d", scan_numbers, 1, nullptr},
};

static_assert(HOST_FIELD < HOST_TEXT_SIZE, "a host word fits server_addr");

// Fields converted when the line is this command, -1 when it is not.
int match_command(const ChatCommand& c, const char* line, CommandFields* f) {
    if (!c.scan) return std::strcmp(line, c.pattern) == 0 ? 0 : -1;
    const int found = c.scan(line, c.pattern, f);
    return found >= c.required ? found : -1;
}

}  // namespace

LinesApplied parse_buffer(char* text) { return parse_buffer_at(text, GetTime()); }

LinesApplied parse_buffer_at(char* text, double now) {
    LinesApplied applied = {};
    if (!text) return applied;
    char* cursor = nullptr;
    for (char* line = tokenize(text, "\n", &cursor); line; line = tokenize(nullptr, "\n", &cursor)) {
        apply_line(line, now, &applied);
    }
    return applied;
}

CommandOutcome parse_command(const char* line) {
    if (!line) return CommandOutcome::Done;
    for (const ChatCommand& c : CHAT_COMMANDS) {
        CommandFields fields = {};
        const int found = match_command(c, line, &fields);
        if (found < 0) continue;
        return c.effect ? c.effect(found, fields) : CommandOutcome::Done;
    }
    return CommandOutcome::Chat;
}

int scan_line_fields(const char* line, const char* format, ...) {
    va_list fields;
    va_start(fields, format);
    int converted = 0;
    const char* p = line;
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            if (*p != *f) break;
            p++;
            continue;
        }
        int width = 0;
        for (f++; std::isdigit(static_cast<unsigned char>(*f)); f++) width = width * 10 + (*f - '0');
        const bool wide = *f == 'l';
        if (wide) f++;
        char* number_end = nullptr;
        const char* next = nullptr;  // where the field ended, for numbers
        bool ok = false;
        if (*f != '[') p = skip_blanks(p);  // every conversion but a scan set skips leading blanks
        if (*f == 'd') {
            const long value = std::strtol(p, &number_end, 10);
            if (number_end != p) next = number_end;
            // Held to the int range: a number the server never sent must not show.
            if ((ok = next != nullptr)) *va_arg(fields, int*) = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
        } else if (*f == 'f' && wide) {
            const double value = std::strtod(p, &number_end);
            if (number_end != p) next = number_end_as_sscanf(p, number_end);
            if ((ok = next != nullptr)) *va_arg(fields, double*) = value;
        } else if (*f == 'f') {
            const float value = std::strtof(p, &number_end);
            if (number_end != p) next = number_end_as_sscanf(p, number_end);
            if ((ok = next != nullptr)) *va_arg(fields, float*) = value;
        } else if (*f == 's') {
            ok = copy_field(&p, va_arg(fields, char*), width, [](char ch) {
                return std::isspace(static_cast<unsigned char>(ch)) != 0;
            });
        } else if (*f == '[' && f[1] == '^') {
            const char* set = f + 2;
            const char* set_end = std::strchr(set + 1, ']');
            if (!set_end) break;
            const size_t set_size = static_cast<size_t>(set_end - set);
            ok = copy_field(&p, va_arg(fields, char*), width,
                            [&](char ch) { return std::memchr(set, ch, set_size) != nullptr; });
            f = set_end;
        }
        if (!ok) break;
        if (next) p = next;
        converted++;
    }
    va_end(fields);
    return converted;
}
