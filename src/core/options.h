// The player's options: defaults, then "options.txt" in the configuration
// folder ("key = value" lines, "#" comments), then the environment. Each
// change is saved via a temporary file and a rename, keeping comments and
// unknown keys. A number is a plain decimal in its range (0 or 1 for a
// switch), then only spaces and a comment. Render thread only.
#pragma once

#include "base.h"
#include "camera.h"
#include "input_poll.h"
#include "language.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr float GUI_SCALE_AUTO = 0.0f;
// The inset view keeps its size in any window: a smaller one would crowd the
// hotbar's cells and the HUD texts (which follow the height) would no longer
// read.
inline constexpr int MIN_WINDOW_WIDTH = 800;
inline constexpr int MIN_WINDOW_HEIGHT = 600;

// When the touch controls are drawn and taken: after a touch until the
// keyboard or the mouse is used, always, or never.
enum TouchControlsMode { TOUCH_CONTROLS_AUTO = 0, TOUCH_CONTROLS_ON = 1, TOUCH_CONTROLS_OFF = 2 };

struct Options {
    float mouse_sensitivity = 1.0f;  // times 0.0025 radians a pixel
    int invert_mouse_y = 0;
    float fov = DEFAULT_FIELD_OF_VIEW;  // degrees, vertical
    int music_volume = 50;           // percent
    float gui_scale = GUI_SCALE_AUTO;  // HUD units a screen pixel; auto follows the window height
    int fullscreen = 0;
    int window_width = 1024;  // the last windowed size
    int window_height = 768;
    int reconnect = 0;
    int intro = 1;  // 0: no studio intro, and the loading screen only while something loads
    int fps_unfocused = 10;           // the most frames a second without the focus
    int music_volume_unfocused = 30;  // percent of the music's volume without the focus
    int language = LANGUAGE_AUTO;     // an index of LANGUAGE_NAMES
    ActionKeys keys = action_default_keys();
    std::string screenshot_dir;  // where F2 saves; empty: the pictures folder's Quillmere
    int touch_controls = TOUCH_CONTROLS_AUTO;
    float pad_dead_zone = 0.15f;         // of a stick's travel, read as rest
    float pad_look_sensitivity = 1.0f;   // the right stick's speed, times 2.5 radians a second
    int pad_invert_y = 0;
    PadButtons pad_buttons = pad_default_buttons();
};

// A line of the options file that was not taken, and why.
struct OptionsWarning {
    int line;
    std::string what;
};

// Reads an options file's text over `base`; a bad line (unknown key, value out
// of range or not a number, a key bound twice) is reported and leaves its key
// as it was.
Options options_parse(std::string_view text, const Options& base, std::vector<OptionsWarning>* warnings);
// `old_text` with the values of `options`: known keys rewritten in place,
// other lines kept, missing keys appended.
std::string options_render(std::string_view old_text, const Options& options);
// Writes `text` through a temporary file beside `path`, renamed over it; false
// when any step fails, with the old file whole and the reason in `why` (when
// given).
bool options_write_file(const std::string& path, const std::string& text, std::string* why = nullptr);
// Whether the game keeps `key` for itself (Escape, Enter, Backspace, F11), so
// no action may take it.
bool key_reserved(int key);
// The keys of the options file with their ranges, one per line, for --help.
std::string options_describe();

// "options.txt" in the configuration folder; "" when there is none.
std::string options_path();
// Defaults, then the file (its warnings on standard error), then the
// environment; binds the action table's keys.
void options_load();
const Options& options();
// Takes `changed`, binds the keys and saves, via a symbolic link to its file,
// one client at a time. A file not read whole at start (too big, unreadable,
// not UTF-8) is never replaced; the player is told once, and of each failed
// save.
void options_change(const Options& changed);
// Holds the window's size to at most the usable size and at least
// MIN_WINDOW_WIDTH x MIN_WINDOW_HEIGHT, warning with the file's line when it
// changes it.
void options_fit_window(int usable_width, int usable_height);
// The chat's notices (a save that failed, a file that will not be saved),
// oldest first; each is handed out once.
std::vector<ChatNotice> options_take_notices();
