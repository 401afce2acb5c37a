/*
 * Loads the game's options from a text file, lets the environment override some of them, and
 * writes changes back without losing the file's own layout. options_load reads the file, refusing
 * one over the size cap. It parses each line against the numeric settings table and the key_
 * bindings, and logs warnings with their line numbers. Two copies are kept: g_options is what the
 * game uses, and g_from_file is what a save writes. A value the environment set therefore reaches
 * the file only if the player changes it. options_change merges into both copies and saves by
 * rewriting the old text through a temporary file.
 */
#include "options.h"

#include "base.h"
#include "cache_dir.h"
#include "key_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <raylib.h>
#include <unistd.h>

namespace {

constexpr const char* OPTIONS_FILE = "options.txt";
constexpr const char* KEY_PREFIX = "key_";
// Reading stops and yields an empty text once more than this has been read, so an oversized file
// leaves every option at its default.
constexpr long MAX_FILE_BYTES = 64 * 1024;  // far past every key with a long comment each
// Upper bound of the window_width and window_height ranges in SETTINGS.
constexpr int MAX_WINDOW_SIDE = 16384;

// A numeric option: a float or an int field, and its range.
struct Setting {
    // Each table entry sets exactly one of real and whole; set_number and value_text pick the
    // member by which one is non-null.
    const char* key;
    float Options::*real;
    int Options::*whole;
    // Inclusive bounds, compared as floats even for int fields.
    float min, max;
    const char* what;  // for --help
};

// The order here is the order in which all_keys appends missing keys and options_describe lists
// them.
const Setting SETTINGS[] = {
    {"mouse_sensitivity", &Options::mouse_sensitivity, nullptr, 0.1f, 5.0f, "mouse speed, times 0.0025 rad a pixel"},
    {"invert_mouse_y", nullptr, &Options::invert_mouse_y, 0, 1, "1: moving the mouse down looks up"},
    {"fov", &Options::fov, nullptr, 40, 110, "field of view, degrees"},
    {"music_volume", nullptr, &Options::music_volume, 0, 100, "percent"},
    {"gui_scale", &Options::gui_scale, nullptr, 0.5f, 3.0f, "size of the interface, or auto"},
    {"fullscreen", nullptr, &Options::fullscreen, 0, 1, "1: the window fills the screen (F11)"},
    {"window_width", nullptr, &Options::window_width, MIN_WINDOW_WIDTH, MAX_WINDOW_SIDE, "last windowed size"},
    {"window_height", nullptr, &Options::window_height, MIN_WINDOW_HEIGHT, MAX_WINDOW_SIDE, "last windowed size"},
    {"reconnect", nullptr, &Options::reconnect, 0, 1, "1: wait out a lost game server"},
};

// Keys the game keeps for itself: the menu, the typed line's Enter and
// Backspace, and the fullscreen switch.
constexpr int RESERVED_KEYS[] = {KEY_ESCAPE, KEY_ENTER, KEY_KP_ENTER, KEY_BACKSPACE, KEY_F11};

Options g_options;     // in use
Options g_from_file;   // defaults and the file, without the environment: what a save writes

// Strips spaces, tabs and carriage returns at both ends; text that is all blanks gives an empty
// view, so " fov = 70\r" becomes "fov = 70".
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A line split at its '=' and before a '#' comment.
struct Line {
    std::string_view key, value, comment;
    bool assignment = false;  // false: blank or comment only
    bool has_equals = false;
};

// The comment is cut off first, so an '=' inside it does not count: "fov = 70 # wide" gives key
// "fov", value "70", comment "# wide", while "# a = 1" gives no assignment.
Line split_line(std::string_view raw) {
    Line line;
    const size_t hash = raw.find('#');
    if (hash != std::string_view::npos) {
        line.comment = raw.substr(hash);
        raw = raw.substr(0, hash);
    }
    const size_t equals = raw.find('=');
    line.key = trimmed(raw.substr(0, equals));
    if (equals != std::string_view::npos) line.value = trimmed(raw.substr(equals + 1));
    line.has_equals = equals != std::string_view::npos;
    // A bare word without '=' still counts as an assignment so that options_parse can warn about
    // the missing "="; "=5" counts too, with an empty key that is reported as unknown.
    line.assignment = !line.key.empty() || line.has_equals;
    return line;
}

const Setting* setting_named(std::string_view key) {
    for (const Setting& s : SETTINGS) {
        if (key == s.key) return &s;
    }
    return nullptr;
}

// Only keys starting with "key_" can name an action; the rest of the key goes to action_named, and
// anything else gives Action::None.
Action bound_action(std::string_view key) {
    if (key.substr(0, std::strlen(KEY_PREFIX)) != KEY_PREFIX) return Action::None;
    return action_named(key.substr(std::strlen(KEY_PREFIX)));
}

std::string quoted(std::string_view text) { return "\"" + printable_for_log(std::string(text).c_str()) + "\""; }

// Sets a numeric option from its text; the reason when it does not take.
std::string set_number(const Setting& s, std::string_view text, Options* options) {
    // "auto" is accepted only for gui_scale and skips the range check, storing GUI_SCALE_AUTO.
    if (s.real == &Options::gui_scale && text == "auto") {
        options->gui_scale = GUI_SCALE_AUTO;
        return "";
    }
    const std::string value(text);
    char* end = nullptr;
    const float number = std::strtof(value.c_str(), &end);
    // strtof must consume the whole text, so "70x" and "" fail; infinities and NaN are turned away
    // as well.
    if (value.empty() || *end != '\0' || !std::isfinite(number)) return quoted(text) + " no es un numero";
    // Int fields reject fractions, so "1.5" for fullscreen fails here rather than being truncated.
    if (s.whole && number != std::floor(number)) return quoted(text) + " no es un numero entero";
    // Out of range leaves the option untouched: "fov = 120" gives "fov = 120 fuera de 40..110".
    if (number < s.min || number > s.max) {
        char range[96];
        std::snprintf(range, sizeof range, " fuera de %g..%g", s.min, s.max);
        return std::string(s.key) + " = " + value + range;
    }
    if (s.real) options->*s.real = number;
    // The value is integral and within an int range at this point, so the cast is exact.
    if (s.whole) options->*s.whole = static_cast<int>(number);
    return "";
}

struct Binding {
    Action action;
    int key;
    int line;
};

// Applies the file's bindings; one that leaves a key bound twice gives way,
// the latest line first (its action keeps the key it had), until every key
// does one thing.
void bind_keys(const std::vector<Binding>& bindings, Options* options, std::vector<OptionsWarning>* warnings) {
    // The keys from before the file's bindings; an action whose binding gives way gets its old key
    // back from here.
    const ActionKeys before = options->keys;
    // taken[i] is true while binding i is still in effect.
    std::vector<bool> taken(bindings.size(), true);
    // Every binding is applied first; a later line for the same action overwrites an earlier one.
    for (const Binding& b : bindings) options->keys[static_cast<size_t>(b.action)] = b.key;
    // Passes repeat until nothing changes, because giving an action back its old key can clash
    // with a binding already checked.
    for (bool changed = true; changed;) {
        changed = false;
        // The walk runs from the last line back, so the latest of two clashing bindings is the one
        // that yields.
        for (size_t i = bindings.size(); i-- > 0;) {
            const size_t a = static_cast<size_t>(bindings[i].action);
            // This skips bindings that have already given way, and lines overridden by a later
            // line for the same action.
            if (!taken[i] || options->keys[a] != bindings[i].key) continue;
            for (size_t other = 0; other < ACTION_COUNT; other++) {
                if (other == a || options->keys[other] != bindings[i].key) continue;
                warnings->push_back({bindings[i].line, std::string("la tecla ") + key_name(bindings[i].key) +
                                                           " ya es de " + action_name(static_cast<Action>(other))});
                options->keys[a] = before[a];
                taken[i] = false;
                changed = true;
                break;
            }
        }
    }
}

// Two decimals with trailing zeros and the point dropped: 1.50 gives "1.5", 2.00 gives "2", and
// 0.25 is kept as is.
std::string format_value(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The value a key has in `options`, as the file writes it.
std::string value_text(std::string_view key, const Options& options) {
    if (const Setting* s = setting_named(key)) {
        if (s->real == &Options::gui_scale && options.gui_scale == GUI_SCALE_AUTO) return "auto";
        return s->real ? format_value(options.*s->real) : std::to_string(options.*s->whole);
    }
    // Callers pass only known keys; a binding whose key has no name is written as an empty value.
    const char* name = key_name(options.keys[static_cast<size_t>(bound_action(key))]);
    return name ? name : "";
}

// Every setting key, then key_<action> for each action in enum order.
std::vector<std::string> all_keys() {
    std::vector<std::string> keys;
    for (const Setting& s : SETTINGS) keys.push_back(s.key);
    for (size_t a = 0; a < ACTION_COUNT; a++) {
        keys.push_back(std::string(KEY_PREFIX) + action_name(static_cast<Action>(a)));
    }
    return keys;
}

bool known(std::string_view key) { return setting_named(key) || bound_action(key) != Action::None; }

// A missing or unreadable file gives empty text with too_long left false; one past the cap sets
// too_long and also gives empty text.
std::string read_file(const std::string& path, bool* too_long) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    std::string text;
    if (!file) return text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;) {
        text.append(block, n);
        if (static_cast<long>(text.size()) > MAX_FILE_BYTES) {
            *too_long = true;
            return "";
        }
    }
    return text;
}

// The environment wins over the file.
void apply_environment(Options* options) {
    const char* reconnect = std::getenv("QUILLMERE_RECONNECT");
    // A non-empty value of exactly "1" turns reconnecting on, and any other non-empty text turns
    // it off; an unset or empty variable leaves the file's value.
    if (reconnect && *reconnect) options->reconnect = std::strcmp(reconnect, "1") == 0;
}

// Renders g_from_file over the file's current text so that comments and unknown lines survive.
// Failures are only logged; an over-long old file is rewritten from scratch.
void save() {
    const std::string path = options_path();
    if (path.empty() || config_dir_prepare() != 0) return;
    bool too_long = false;
    const std::string old_text = read_file(path, &too_long);
    if (!options_write_file(path, options_render(old_text, g_from_file))) {
        std::fprintf(stderr, "[options] no se pudo guardar %s\n", path.c_str());
    }
}

}  // namespace

// Applies each line of the options file to a copy of base and collects warnings. Lines are counted
// from 1, blanks and comments included, so warnings point at the file's lines. Bindings are
// gathered and applied only after the last line, so clashes settle by line order.
Options options_parse(std::string_view text, const Options& base, std::vector<OptionsWarning>* warnings) {
    Options options = base;
    std::vector<Binding> bindings;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        // A last line with no newline runs to the end; start then passes the size and the loop
        // ends, so a trailing newline adds no empty line.
        const size_t end = std::min(text.find('\n', start), text.size());
        const Line line = split_line(text.substr(start, end - start));
        start = end + 1;
        number++;
        if (!line.assignment) continue;
        std::string why;
        if (!line.has_equals) {
            why = "falta \"=\" en " + quoted(line.key);
        } else if (const Setting* s = setting_named(line.key)) {
            why = set_number(*s, line.value, &options);
        } else if (const Action action = bound_action(line.key); action != Action::None) {
            const int key = key_named(line.value);
            if (key == KEY_NULL) {
                why = quoted(line.value) + " no es una tecla";
            } else if (key_reserved(key)) {
                why = std::string("la tecla ") + key_name(key) + " esta reservada";
            } else {
                bindings.push_back({action, key, number});
            }
        } else {
            why = "clave desconocida " + quoted(line.key);
        }
        if (!why.empty()) warnings->push_back({number, why});
    }
    bind_keys(bindings, &options, warnings);
    // bind_keys adds its warnings after all the others, and a stable sort by line puts them in
    // file order while keeping same-line order.
    std::stable_sort(warnings->begin(), warnings->end(),
                     [](const OptionsWarning& a, const OptionsWarning& b) { return a.line < b.line; });
    return options;
}

// Known keys are rewritten in place as "key = value", followed by the line's comment after one
// space. All other lines are copied verbatim, and keys absent from the old text are appended.
std::string options_render(std::string_view old_text, const Options& options) {
    std::string text;
    std::vector<std::string> written;
    for (size_t start = 0; start < old_text.size();) {
        const size_t end = std::min(old_text.find('\n', start), old_text.size());
        const std::string_view raw = old_text.substr(start, end - start);
        start = end + 1;
        const Line line = split_line(raw);
        if (!line.assignment || !known(line.key)) {
            // Only trailing carriage returns are dropped; a line of nothing but '\r' gives npos +
            // 1, which is 0, and so an empty line.
            text.append(raw.substr(0, raw.find_last_not_of('\r') + 1)).append("\n");
            continue;
        }
        text.append(line.key).append(" = ").append(value_text(line.key, options));
        if (!line.comment.empty()) text.append(" ").append(trimmed(line.comment));
        text.append("\n");
        // A key present on several lines is rewritten on each with the same value and is not
        // appended again.
        written.emplace_back(line.key);
    }
    for (const std::string& key : all_keys()) {
        if (std::find(written.begin(), written.end(), key) != written.end()) continue;
        text.append(key).append(" = ").append(value_text(key, options)).append("\n");
    }
    return text;
}

// The temporary file is "<path>.tmp" with mode 0600; O_NOFOLLOW makes open fail if that name is a
// symbolic link.
bool options_write_file(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // Short writes continue from where they stopped; a zero or error return ends the loop, and
        // the size check below then fails.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // fsync runs before the rename so the renamed file already holds its content on disk.
    const bool written = done == text.size() && fsync(fd) == 0;
    if (close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // On any failure the temporary file is removed and the old options file is left as it was.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool key_reserved(int key) {
    return std::find(std::begin(RESERVED_KEYS), std::end(RESERVED_KEYS), key) != std::end(RESERVED_KEYS);
}

// The --help text: one line per setting with its range, then the key_<action> form and every
// action name.
std::string options_describe() {
    std::string text;
    char line[160];
    for (const Setting& s : SETTINGS) {
        std::snprintf(line, sizeof line, "  %-18s %g..%g, %s\n", s.key, s.min, s.max, s.what);
        text += line;
    }
    text += "  key_<action>       a key as raylib names it without KEY_ (W, SPACE, F5, GRAVE); actions:\n   ";
    for (size_t a = 0; a < ACTION_COUNT; a++) text += std::string(" ") + action_name(static_cast<Action>(a));
    return text + "\n";
}

std::string options_path() {
    const std::string dir = config_dir();
    // With no config directory the path is empty: loading then parses empty text (all defaults)
    // and saving does nothing.
    return dir.empty() ? "" : dir + "/" + OPTIONS_FILE;
}

void options_load() {
    // Reset to defaults first so that a reload does not keep values from the previous file.
    g_from_file = Options{};
    const std::string path = options_path();
    bool too_long = false;
    const std::string text = path.empty() ? "" : read_file(path, &too_long);
    if (too_long) std::fprintf(stderr, "[options] %s: mas de %ld bytes, no se lee\n", path.c_str(), MAX_FILE_BYTES);
    std::vector<OptionsWarning> warnings;
    g_from_file = options_parse(text, g_from_file, &warnings);
    for (const OptionsWarning& w : warnings) {
        std::fprintf(stderr, "[options] %s:%d: %s\n", path.c_str(), w.line, w.what.c_str());
    }
    g_options = g_from_file;
    // The environment is applied only to the in-use copy, never to g_from_file.
    apply_environment(&g_options);
    action_set_keys(g_options.keys);
}

const Options& options() { return g_options; }

void options_change(const Options& changed) {
    // Only what the player changed goes to the file: a value the environment
    // set stays out of it.
    for (const Setting& s : SETTINGS) {
        // The comparison is against g_options, which includes environment values, so only fields
        // the player actually changed are copied to what is saved.
        if (s.real && changed.*s.real != g_options.*s.real) g_from_file.*s.real = changed.*s.real;
        if (s.whole && changed.*s.whole != g_options.*s.whole) g_from_file.*s.whole = changed.*s.whole;
    }
    // Bindings are copied whole; every call ends in a save, so each change rewrites the file.
    g_from_file.keys = changed.keys;
    g_options = changed;
    action_set_keys(g_options.keys);
    save();
}
