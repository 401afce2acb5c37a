/*
 * Loads, checks, keeps and saves the player's options. options_load reads the file, capped in size
 * and checked as UTF-8, and parses it over the defaults into g_from_file. It copies that into
 * g_options, lays the environment over the copy and binds the inputs. options_change copies into
 * g_from_file only the numbers the player changed and the two binding tables, then saves. A save
 * rereads the file under the folder lock, rewrites its known keys in place and replaces it through
 * a temporary file. A file that could not be read at load sets g_not_saved, which stops every
 * later save; failures queue chat notices.
 */
#include "options.h"

#include "base.h"
#include "cache_dir.h"
#include "key_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <raylib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* OPTIONS_FILE = "options.txt";
constexpr const char* KEY_PREFIX = "key_";
constexpr const char* SCREENSHOT_DIR = "screenshot_dir";
constexpr const char* PAD_PREFIX = "pad_";
// read_file fails the whole read once the text passes this, so any larger file is read as empty
// and never saved over.
constexpr long MAX_FILE_BYTES = 64 * 1024;  // far past every key with a long comment each
// The upper bound that SETTINGS gives both window sides.
constexpr int MAX_WINDOW_SIDE = 16384;

// A numeric option: a float or an int field, and its range (compared with the
// file's decimal: 110.000001 is past 110).
struct Setting {
    const char* key;
    // Each row of SETTINGS sets exactly one of real and whole; set_number and value_text choose by
    // which one is not null.
    float Options::*real;
    int Options::*whole;
    // Inclusive bounds. With names, value min + i is written as names[i], so touch_controls 0..2
    // reads auto, on, off.
    double min, max;
    const char* what;  // for --help
    const char* const* names = nullptr;  // a whole number the file writes as these words, from min
};

// Indexed from the setting's min, so this order must match the TouchControlsMode values 0, 1, 2.
const char* const TOUCH_CONTROLS_NAMES[] = {"auto", "on", "off"};

// The order of these rows is the order that options_render appends missing keys and that --help
// lists them.
const Setting SETTINGS[] = {
    {"mouse_sensitivity", &Options::mouse_sensitivity, nullptr, 0.1, 5.0, "mouse speed, times 0.0025 rad a pixel"},
    {"invert_mouse_y", nullptr, &Options::invert_mouse_y, 0, 1, "1: moving the mouse down looks up"},
    {"fov", &Options::fov, nullptr, 40, 110, "field of view, degrees"},
    {"music_volume", nullptr, &Options::music_volume, 0, 100, "percent"},
    {"gui_scale", &Options::gui_scale, nullptr, 0.5, 3.0, "size of the interface, or auto"},
    {"fullscreen", nullptr, &Options::fullscreen, 0, 1, "1: the window fills the screen (F11)"},
    {"window_width", nullptr, &Options::window_width, MIN_WINDOW_WIDTH, MAX_WINDOW_SIDE, "last windowed size"},
    {"window_height", nullptr, &Options::window_height, MIN_WINDOW_HEIGHT, MAX_WINDOW_SIDE, "last windowed size"},
    {"reconnect", nullptr, &Options::reconnect, 0, 1, "1: wait out a lost game server"},
    {"intro", nullptr, &Options::intro, 0, 1, "0: start without the studio intro and the loading screen's pause"},
    {"fps_unfocused", nullptr, &Options::fps_unfocused, 1, 60, "frames a second while the window lacks the focus"},
    {"music_volume_unfocused", nullptr, &Options::music_volume_unfocused, 0, 100,
     "percent of the music volume while the window lacks the focus"},
    {"touch_controls", nullptr, &Options::touch_controls, TOUCH_CONTROLS_AUTO, TOUCH_CONTROLS_OFF,
     "shown after a touch until a key or the mouse is used, always, or never", TOUCH_CONTROLS_NAMES},
    {"pad_dead_zone", &Options::pad_dead_zone, nullptr, 0, 0.9, "share of a stick's travel read as rest"},
    {"pad_look_sensitivity", &Options::pad_look_sensitivity, nullptr, 0.1, 5.0,
     "right stick speed, times 2.5 rad a second"},
    {"pad_invert_y", nullptr, &Options::pad_invert_y, 0, 1, "1: pushing the right stick up looks down"},
    {"language", nullptr, &Options::language, 0, LANGUAGE_CHOICES - 1,
     "the game's texts; auto follows LANGUAGE, LC_ALL, LC_MESSAGES, LANG", LANGUAGE_NAMES},
};

// The menu, the typed line's Enter and Backspace, and the fullscreen switch.
constexpr int RESERVED_KEYS[] = {KEY_ESCAPE, KEY_ENTER, KEY_KP_ENTER, KEY_BACKSPACE, KEY_F11};

// options_load fills this from g_from_file plus the environment; options_change replaces it whole.
Options g_options;     // in use
Options g_from_file;   // defaults and the file, without the environment: what a save writes
// Why the file is never replaced in this session (it could not be read whole);
// empty when saves go ahead.
std::string g_not_saved;
// Lines of the file that set the window's size (0: none), for the warning when
// the display cannot show it.
int g_window_width_line = 0;
int g_window_height_line = 0;
std::vector<ChatNotice> g_notices;  // for the chat, taken by the game's frames

// Prints the notice to standard error at once and queues the untranslated format with its detail
// for the chat; the format takes one %s.
void notify(const char* format, const std::string& detail) {
    std::fprintf(stderr, "[options] %s\n", text_printf(format, detail.c_str()).c_str());
    g_notices.push_back({format, detail});
}

// Strips spaces, tabs and carriage returns at both ends; all-blank text gives an empty view, so "
// fov \r" gives "fov".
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

// The comment is cut off first, so an '=' after '#' does not count: "fov # = 3" has key "fov" and
// no '=', and parsing reports the missing '='. "= 5" has an empty key, but the '=' makes it an
// assignment, and it ends as an unknown key.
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
    line.assignment = !line.key.empty() || line.has_equals;
    return line;
}

// A linear search over SETTINGS; null for any other key, including key_ and pad_ ones.
const Setting* setting_named(std::string_view key) {
    for (const Setting& s : SETTINGS) {
        if (key == s.key) return &s;
    }
    return nullptr;
}

// "key_X" gives action_named("X"); a key without the prefix gives Action::None.
Action bound_action(std::string_view key) {
    return key.starts_with(KEY_PREFIX) ? action_named(key.substr(std::strlen(KEY_PREFIX))) : Action::None;
}

PadAction bound_pad_action(std::string_view key) {
    return key.starts_with(PAD_PREFIX) ? pad_action_named(key.substr(std::strlen(PAD_PREFIX))) : PadAction::None;
}

std::string quoted(std::string_view text) { return "\"" + printable_for_log(text) + "\""; }

// Empty text is not digits, so plain_decimal rejects "-", "1." and ".5".
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An optional minus, digits, and maybe a point and more digits: no exponent,
// hexadecimal, infinity or trailing text.
bool plain_decimal(std::string_view text) {
    // The sign is dropped before the split: "-0.5" checks "0" and "5", while "1e3" and "0x10" fail
    // the digit test.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const size_t point = text.find('.');
    if (point == std::string_view::npos) return all_digits(text);
    return all_digits(text.substr(0, point)) && all_digits(text.substr(point + 1));
}

// "auto, es, en" (with ", " as `separator`)
std::string names_text(const Setting& s, const char* separator) {
    // Runs from 0 to max - min inclusive, so names needs max - min + 1 entries.
    std::string text;
    for (int i = 0; i <= s.max - s.min; i++) text.append(i == 0 ? "" : separator).append(s.names[i]);
    return text;
}

// Sets a numeric option from its text; the reason when it does not take.
std::string set_number(const Setting& s, std::string_view text, Options* options) {
    // gui_scale is a float with a word of its own, so "auto" is taken before the number checks.
    if (s.real == &Options::gui_scale && text == "auto") {
        options->gui_scale = GUI_SCALE_AUTO;
        return "";
    }
    // Words must match exactly. A setting with names takes no digits: touch_controls = 1 is
    // refused with the list of names.
    for (int i = 0; s.names && i <= s.max - s.min; i++) {
        if (text == s.names[i]) {
            options->*s.whole = static_cast<int>(s.min) + i;
            return "";
        }
    }
    if (s.names) return quoted(text) + " no es uno de " + names_text(s, ", ");
    if (!plain_decimal(text)) return quoted(text) + " no es un numero";
    // A whole setting refuses any point, so "1.0" fails even though it is in range.
    if (s.whole && text.find('.') != std::string_view::npos) return quoted(text) + " no es un numero entero";
    // A switch takes only "0" or "1": "01" and "-0" are refused although their values are in
    // range.
    if (s.whole && s.min == 0 && s.max == 1 && text != "0" && text != "1") return quoted(text) + " no es 0 ni 1";
    // The text is already a plain decimal, so strtod reads it all, and the range test runs in
    // double before the narrowing to float.
    const double number = std::strtod(std::string(text).c_str(), nullptr);
    // fov = 120 gives "fov = 120 fuera de 40..110", and the field keeps its earlier value.
    if (number < s.min || number > s.max) {
        return std::string(s.key) + " = " + printable_for_log(text) + text_printf(" fuera de %g..%g", s.min, s.max);
    }
    if (s.real) options->*s.real = static_cast<float>(number);
    if (s.whole) options->*s.whole = static_cast<int>(number);
    return "";
}

// A line binding an action (of the keys' or the pad's table) to a key or a button.
struct Binding {
    // An index into the table, the key code or button number, and the file line for warnings.
    size_t action;
    int input;
    int line;
};

// Applies the file's bindings to one table; one that leaves a key or button
// bound twice gives way, the latest line first (its action keeps what it had),
// until each does one thing. `clash(input, other)` says why.
template <size_t N, typename Clash>
void bind_all(const std::vector<Binding>& bindings, std::array<int, N>* table, Clash clash,
              std::vector<OptionsWarning>* warnings) {
    // The table as it came from base; a binding that gives way puts its action back to this value.
    const std::array<int, N> before = *table;
    std::vector<bool> taken(bindings.size(), true);
    // Bindings go in by file order first, so a later line for the same action overrides an earlier
    // one.
    for (const Binding& b : bindings) (*table)[b.action] = b.input;
    // Passes repeat until nothing changes, because restoring an action's earlier value can make a
    // new clash.
    for (bool changed = true; changed;) {
        changed = false;
        // Newest lines are checked first, so the later of two clashing lines gives way. Trace:
        // base has action A on SPACE, and a file line binds B to SPACE. B is warned and put back
        // to its base key, and the next pass finds no clash.
        for (size_t i = bindings.size(); i-- > 0;) {
            const size_t a = bindings[i].action;
            // Skips a binding that already gave way or that a later line for the same action
            // overrode.
            if (!taken[i] || (*table)[a] != bindings[i].input) continue;
            for (size_t other = 0; other < N; other++) {
                if (other == a || (*table)[other] != bindings[i].input) continue;
                warnings->push_back({bindings[i].line, clash(bindings[i].input, other)});
                (*table)[a] = before[a];
                taken[i] = false;
                changed = true;
                break;
            }
        }
    }
}

// Two decimals, then trailing zeros and the point are trimmed: 1.5 becomes "1.50" then "1.5", 90
// becomes "90", and 1.234 is written "1.23".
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
    if (key == SCREENSHOT_DIR) return options.screenshot_dir;
    if (const Setting* s = setting_named(key)) {
        if (s->real == &Options::gui_scale && options.gui_scale == GUI_SCALE_AUTO) return "auto";
        // The stored whole minus min indexes the names, the reverse of set_number.
        if (s->names) return s->names[options.*s->whole - static_cast<int>(s->min)];
        return s->real ? format_value(options.*s->real) : std::to_string(options.*s->whole);
    }
    // Callers pass only keys that known() accepts, so a key that is neither a setting, the folder
    // nor a pad_ key is a key_ binding.
    const PadAction pad = bound_pad_action(key);
    const char* name = pad != PadAction::None ? pad_button_name(options.pad_buttons[static_cast<size_t>(pad)])
                                              : key_name(options.keys[static_cast<size_t>(bound_action(key))]);
    // A code with no name is written as an empty value.
    return name ? name : "";
}

// Settings in table order, then the folder, then one key_ and one pad_ entry for each action;
// options_render appends the missing ones in this order.
std::vector<std::string> all_keys() {
    std::vector<std::string> keys;
    for (const Setting& s : SETTINGS) keys.push_back(s.key);
    keys.push_back(SCREENSHOT_DIR);
    for (size_t a = 0; a < ACTION_COUNT; a++) {
        keys.push_back(std::string(KEY_PREFIX) + action_name(static_cast<Action>(a)));
    }
    for (size_t a = 0; a < PAD_ACTION_COUNT; a++) {
        keys.push_back(std::string(PAD_PREFIX) + pad_action_name(static_cast<PadAction>(a)));
    }
    return keys;
}

// options_render rewrites only lines whose key passes this test and copies every other line as it
// was.
bool known(std::string_view key) {
    return setting_named(key) || key == SCREENSHOT_DIR || bound_action(key) != Action::None ||
           bound_pad_action(key) != PadAction::None;
}

// A folder is written as an absolute path, or from the home folder as "~/...";
// empty is the built-in place.
std::string set_folder(std::string_view text, std::string* folder) {
    // Accepts "", "/x" and "~/x"; "shots" and "~user/x" are refused. The text is stored as
    // written, with no tilde expanded here.
    if (!text.empty() && text.front() != '/' && !text.starts_with("~/")) {
        return quoted(text) + " no es una ruta absoluta";
    }
    *folder = text;
    return "";
}

// Pushes keys, buttons and the dead zone to the input code; it runs after every load and every
// change.
void bind_inputs(const Options& options) {
    action_set_keys(options.keys);
    pad_set_buttons(options.pad_buttons);
    pad_set_dead_zone(options.pad_dead_zone);
}

// The options file's text, or why it could not be read whole. No file yet is
// an empty text.
struct FileText {
    std::string text;
    std::string failure;
};

FileText read_file(const std::string& path) {
    FileText read;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // A missing file, or a missing folder on the way to it, is no failure and gives empty
        // text; any other open error is one.
        if (errno != ENOENT && errno != ENOTDIR) read.failure = std::strerror(errno);  // else no file yet
        return read;
    }
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;) {
        read.text.append(block, n);
        // Checked after each append, so a file is refused as soon as its text passes the cap.
        if (static_cast<long>(read.text.size()) > MAX_FILE_BYTES) {
            read.failure = "mas de " + std::to_string(MAX_FILE_BYTES) + " bytes";
            break;
        }
    }
    if (read.failure.empty() && std::ferror(file.get())) read.failure = std::strerror(errno);
    if (read.failure.empty() && !well_formed_utf8(read.text)) read.failure = "no es texto UTF-8";
    // On failure the text is dropped, so parsing sees only the defaults.
    if (!read.failure.empty()) read.text.clear();
    return read;
}

// The line of `text` that last sets `key`; 0 when none does.
int line_setting(std::string_view text, std::string_view key) {
    int found = 0;
    each_line(text, [&](int number, std::string_view raw) {
        if (split_line(raw).key == key) found = number;
    });
    return found;
}

// The file a save replaces: the options file, or the file its symbolic link
// names, so that the link stays a link.
std::string save_target(const std::string& path) {
    // realpath follows every link but fails when the final file is missing; readlink then handles
    // a link to a file not made yet.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // readlink fails on a plain path or a missing name, so the path is used as it is.
    if (n <= 0) return path;  // no file yet, or no link
    target[n] = '\0';
    // A link to a file not made yet: the name it holds, beside the link when relative.
    return target[0] == '/' ? std::string(target) : path.substr(0, path.rfind('/') + 1) + target;
}

// Holds the configuration folder's lock: one client's save at a time.
class FolderLock {
public:
    // flock waits until another holder closes. When the folder cannot be opened, fd_ stays
    // negative and nothing is locked.
    explicit FolderLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);  // closing lets the lock go
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

// Why the configuration folder cannot hold the file; empty when it can.
std::string folder_failure(const std::string& folder) {
    // After a failed prepare: an existing non-folder gets its own message; anything else that
    // lstat finds is reported as not a folder of its own; otherwise the error is lstat's.
    if (config_dir_prepare() == 0) return "";
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return folder + " no es una carpeta";
    if (lstat(folder.c_str(), &st) == 0) return folder + " no es una carpeta propia";
    return folder + ": " + std::strerror(errno);
}

void apply_environment(Options* options) {
    // Set and non-empty: "1" turns reconnect on and any other text turns it off. Unset or empty
    // keeps the file's value. Only g_options is changed, so a save never writes this.
    const char* reconnect = std::getenv("QUILLMERE_RECONNECT");
    if (reconnect && *reconnect) options->reconnect = std::strcmp(reconnect, "1") == 0;
}

// The file is reread, rendered and written under the lock, so comments or keys another client
// wrote in the meantime are kept. It writes g_from_file, never g_options.
void save() {
    const std::string path = options_path();
    if (path.empty() || !g_not_saved.empty()) return;
    std::string why = folder_failure(config_dir());
    if (why.empty()) {
        const FolderLock lock(config_dir());
        const std::string target = save_target(path);
        const FileText old = read_file(target);
        // The target can fail the checks now even after loading well, for example if it grew past
        // the cap; the save is then dropped with that reason.
        why = old.failure.empty() ? "" : target + ": " + old.failure;
        if (why.empty()) options_write_file(target, options_render(old.text, g_from_file), &why);
    }
    if (!why.empty()) notify(N_("No se pudieron guardar las opciones: %s"), why);
}

}  // namespace

// Per-line checks warn at once, but bindings are only collected and resolved together after all
// lines, because a clash depends on the whole file.
Options options_parse(std::string_view text, const Options& base, std::vector<OptionsWarning>* warnings) {
    Options options = base;
    std::vector<Binding> bindings, pad_bindings;
    each_line(text, [&](int number, std::string_view raw) {
        const Line line = split_line(raw);
        // Blank and comment-only lines are skipped without a warning.
        if (!line.assignment) return;
        std::string why;
        if (!line.has_equals) {
            why = "falta \"=\" en " + quoted(line.key);
        } else if (const Setting* s = setting_named(line.key)) {
            why = set_number(*s, line.value, &options);
        } else if (line.key == SCREENSHOT_DIR) {
            why = set_folder(line.value, &options.screenshot_dir);
        } else if (const Action action = bound_action(line.key); action != Action::None) {
            const int key = key_named(line.value);
            if (key == KEY_NULL) {
                why = quoted(line.value) + " no es una tecla";
            } else if (key_reserved(key)) {
                why = std::string("la tecla ") + key_name(key) + " esta reservada";
            } else {
                bindings.push_back({static_cast<size_t>(action), key, number});
            }
        } else if (const PadAction pad = bound_pad_action(line.key); pad != PadAction::None) {
            const int button = pad_button_named(line.value);
            if (button < 0) {
                why = quoted(line.value) + " no es un boton del mando";
            } else {
                pad_bindings.push_back({static_cast<size_t>(pad), button, number});
            }
        } else {
            why = "clave desconocida " + quoted(line.key);
        }
        if (!why.empty()) warnings->push_back({number, why});
    });
    bind_all(bindings, &options.keys, [](int key, size_t other) {
        return std::string("la tecla ") + key_name(key) + " ya es de " + action_name(static_cast<Action>(other));
    }, warnings);
    bind_all(pad_bindings, &options.pad_buttons, [](int button, size_t other) {
        return std::string("el boton ") + pad_button_name(button) + " ya es de " +
               pad_action_name(static_cast<PadAction>(other));
    }, warnings);
    // Clash warnings come after all per-line ones; the stable sort puts them in line order and
    // keeps the order of warnings on the same line.
    std::stable_sort(warnings->begin(), warnings->end(),
                     [](const OptionsWarning& a, const OptionsWarning& b) { return a.line < b.line; });
    return options;
}

// Each known key line becomes "key = value" plus its trimmed comment, so "fov=90  # wide" becomes
// "fov = 90 # wide". A key set on two lines gets the same value on both.
std::string options_render(std::string_view old_text, const Options& options) {
    std::string text;
    std::vector<std::string> written;
    each_line(old_text, [&](int, std::string_view raw) {
        const Line line = split_line(raw);
        if (!line.assignment || !known(line.key)) {
            // Trailing carriage returns are dropped and '\n' added, so CRLF lines are written as
            // LF; on an empty line npos + 1 wraps to 0 and writes just the newline.
            text.append(raw.substr(0, raw.find_last_not_of('\r') + 1)).append("\n");
            return;
        }
        text.append(line.key).append(" = ").append(value_text(line.key, options));
        if (!line.comment.empty()) text.append(" ").append(trimmed(line.comment));
        text.append("\n");
        written.emplace_back(line.key);
    });
    for (const std::string& key : all_keys()) {
        if (std::find(written.begin(), written.end(), key) != written.end()) continue;
        text.append(key).append(" = ").append(value_text(key, options)).append("\n");
    }
    return text;
}

// The temporary file sits in the same folder, so the rename replaces the old file in one step and
// a reader sees either the old text or the new.
bool options_write_file(const std::string& path, const std::string& text, std::string* why) {
    std::string temporary = path + ".XXXXXX";  // a name of this save's own, beside the file
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    const auto fail = [&](int error) {
        if (why) *why = path + ": " + std::strerror(error);
        return false;
    };
    // mkostemp has filled in the XXXXXX, so a failed step later removes this save's own file.
    if (fd < 0) return fail(errno);
    int error = write_all(fd, text.data(), text.size());
    // fsync runs before the rename, so the name never points to content that has not reached the
    // disk.
    if (error == 0 && fsync(fd) != 0) error = errno;
    // A close error counts too, but never hides an earlier error.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        std::remove(temporary.c_str());
        return fail(error);
    }
    return true;
}

bool key_reserved(int key) {
    return std::find(std::begin(RESERVED_KEYS), std::end(RESERVED_KEYS), key) != std::end(RESERVED_KEYS);
}

std::string options_describe() {
    std::string text;
    for (const Setting& s : SETTINGS) {
        if (s.names) {
            text += text_printf("  %-18s %s, %s\n", s.key, names_text(s, "|").c_str(), s.what);
        } else {
            text += text_printf("  %-18s %g..%g, %s\n", s.key, s.min, s.max, s.what);
        }
    }
    text += "  screenshot_dir     the folder F2 saves into (absolute or ~/...; default: the pictures folder's "
            "Quillmere)\n";
    text += "  key_<action>       a key as raylib names it without KEY_ (W, SPACE, F5, GRAVE); actions:\n   ";
    for (size_t a = 0; a < ACTION_COUNT; a++) text += std::string(" ") + action_name(static_cast<Action>(a));
    text += "\n  pad_<action>       a game controller button (a, b, x, y, lb, rb, back, start, guide, left_stick,\n"
            "                     right_stick, dpad_up, dpad_down, dpad_left, dpad_right); actions:\n   ";
    for (size_t a = 0; a < PAD_ACTION_COUNT; a++) text += std::string(" ") + pad_action_name(static_cast<PadAction>(a));
    return text + "\n";
}

// Empty when config_dir gives no folder; load then uses only the defaults and save writes nothing.
std::string options_path() {
    const std::string dir = config_dir();
    return dir.empty() ? "" : dir + "/" + OPTIONS_FILE;
}

void options_load() {
    // Cleared first, so a load after the file has been repaired lets saves go ahead again.
    g_not_saved.clear();
    const std::string path = options_path();
    const FileText file = path.empty() ? FileText{} : read_file(path);
    if (!file.failure.empty()) {
        std::fprintf(stderr, "[options] %s: %s, no se lee\n", path.c_str(), file.failure.c_str());
        g_not_saved = file.failure;
        notify(N_("Las opciones no se guardaran: %s"), path + ": " + file.failure);
    }
    std::vector<OptionsWarning> warnings;
    // Parsed over plain defaults, so a reload drops values that are no longer in the file.
    // Warnings go only to standard error, not to the chat.
    g_from_file = options_parse(file.text, Options{}, &warnings);
    for (const OptionsWarning& w : warnings) {
        std::fprintf(stderr, "[options] %s:%d: %s\n", path.c_str(), w.line, w.what.c_str());
    }
    // Kept for options_fit_window to name the line when it has to change a size.
    g_window_width_line = line_setting(file.text, "window_width");
    g_window_height_line = line_setting(file.text, "window_height");
    g_options = g_from_file;
    apply_environment(&g_options);
    bind_inputs(g_options);
}

// Example: a usable height of 700 with 768 wanted gives min 700 and max(700, 600) = 700, so it is
// changed. A usable height of 500 still gives 600, because the least size wins over the screen.
void options_fit_window(int usable_width, int usable_height) {
    struct Side {
        const char* key;
        int Options::*size;
        int line;
        int usable, least;
    };
    const Side sides[] = {{"window_width", &Options::window_width, g_window_width_line, usable_width, MIN_WINDOW_WIDTH},
                          {"window_height", &Options::window_height, g_window_height_line, usable_height,
                           MIN_WINDOW_HEIGHT}};
    for (const Side& side : sides) {
        const int wanted = g_options.*side.size;
        const int fitted = std::max(std::min(wanted, side.usable), side.least);
        if (fitted == wanted) continue;
        // Written to both copies, so the next save stores the fitted size.
        g_options.*side.size = g_from_file.*side.size = fitted;
        const std::string where = side.line > 0 ? options_path() + ":" + std::to_string(side.line) + ": " : "";
        std::fprintf(stderr, "[options] %s%s = %d no cabe en la pantalla (%dx%d), se usa %d\n", where.c_str(), side.key,
                     wanted, usable_width, usable_height, fitted);
    }
}

// Swaps in an empty list, so each notice is handed out once.
std::vector<ChatNotice> options_take_notices() { return std::exchange(g_notices, {}); }

const Options& options() { return g_options; }

// Numbers are compared with g_options. Example: with QUILLMERE_RECONNECT=1 and reconnect = 0 in
// the file, a change to fov alone leaves reconnect equal, so the file keeps 0.
void options_change(const Options& changed) {
    // Only what the player changed goes to the file: a value the environment
    // set stays out of it.
    for (const Setting& s : SETTINGS) {
        if (s.real && changed.*s.real != g_options.*s.real) g_from_file.*s.real = changed.*s.real;
        if (s.whole && changed.*s.whole != g_options.*s.whole) g_from_file.*s.whole = changed.*s.whole;
    }
    // Both binding tables are copied whole, with no comparison.
    g_from_file.keys = changed.keys;
    g_from_file.pad_buttons = changed.pad_buttons;
    g_options = changed;
    bind_inputs(g_options);
    // Runs after the inputs are bound, so a failed save still leaves the change in use for this
    // session.
    save();
}
