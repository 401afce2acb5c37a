// The character class selection screen that follows the login.
#pragma once

#include "game_state.h"
#include "screen.h"

#include <functional>
#include <memory>
#include <raylib.h>
#include <string>
#include <vector>

struct CharacterClass {
    const char* name;         // shown and sent to the account service
    const char* model_key;    // the model loader's key of its character
    const char* description;
    Color color;
};

inline constexpr int CLASS_COUNT = 5;
extern const CharacterClass CLASSES[CLASS_COUNT];

// Both give the first class's index or key for a name no class has.
int class_index(const char* class_name);
const char* char_select_model_key(const char* class_name);

enum class CharSelectResult { Chosen, Cancelled };

// Once a class is chosen (stored in `session`'s selected_class and reported to
// the account service), `chosen`. Escape or a close request ends the client
// with status -1.
std::unique_ptr<Screen> char_select_screen(SessionState* session, ScreenNext chosen);

// --- The screen's logic, driven by tests without a window -------------------

struct CharSelectInput {
    bool left, right, enter, escape;  // keys pressed
    bool click;                       // left button pressed, at the mouse position
    float mouse_x, mouse_y;
};

struct CharSelectState {
    int index;
    float angle;  // preview turn in degrees
    CharSelectResult result;
    bool done;
};

// One step per key press or click (at least one, so that the preview turns
// every frame); `pointer`: where it is now.
std::vector<CharSelectInput> char_select_inputs_of(const FrameInput& input, Vector2 pointer);
// One step for a w x h screen; returns the class index whose model to load for
// each selection change, in order.
std::vector<int> char_select_step(CharSelectState* state, const CharSelectInput& input, int w, int h);
// Turns the preview by `seconds` of its turn, thirty degrees a second,
// whatever the frame rate.
void char_select_turn(CharSelectState* state, double seconds);
// Lines no wider than `max_width` as `width_of` measures them, broken at
// spaces (a word wider than a line is cut).
std::vector<std::string> char_select_wrap(const char* description, int max_width,
                                          const std::function<int(const std::string&)>& width_of);

// Where the description's lines stand on a w x h screen: beside the turning
// figure of a model of `bounds` (below it where the side is too narrow), clear
// of it. With no `bounds` (the model still downloads, shown where the figure
// will stand) the lines go below the download, above the class dots.
struct CharSelectLayout {
    Rectangle description;  // the lines' box; each line is `line_height` high from its top
    std::vector<std::string> lines;
    int font;
    int line_height;
};
CharSelectLayout char_select_layout(int w, int h, const char* description, const BoundingBox* bounds);
void char_select_draw_description(const CharSelectLayout& layout);
// The preview's camera: the figure seen from the front, from eye height.
Camera3D char_select_preview_camera();
// Stores the class in `session` and reports it: "[char_select] /set-class
// POST: OK|FAIL". Blocks for the request: the screen itself makes it on a
// background task.
void char_select_confirm(SessionState* session, const CharacterClass& chosen);
