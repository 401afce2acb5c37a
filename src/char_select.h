// The character class selection screen that follows the login.
#pragma once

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

// The model key of the class named `class_name`; the first class's for a
// name no class has.
const char* char_select_model_key(const char* class_name);

enum class CharSelectResult { Chosen, Cancelled };

// Runs the screen's own frame loop: Chosen when a class was chosen (stored in
// selected_class and reported to the account service), Cancelled when the
// user pressed Escape or closed the window.
CharSelectResult run_character_select_screen();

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

struct FrameInput;

// One step per key press or click of a frame's input (at least one, so that
// the preview turns in every frame); `pointer` is where the pointer is now.
std::vector<CharSelectInput> char_select_inputs_of(const FrameInput& input, Vector2 pointer);
// Applies one step of input for a screen of w x h; returns the class index
// whose model to load for each selection change, in order.
std::vector<int> char_select_step(CharSelectState* state, const CharSelectInput& input, int w, int h);
// The description cut into pieces of at most 80 bytes (even inside a word).
std::vector<std::string> char_select_description_lines(const char* description);
// Stores the class and reports it: "[char_select] /set-class POST: OK|FAIL".
// Blocks for the request: the screen itself makes it on a background task.
void char_select_confirm(const CharacterClass& chosen);
