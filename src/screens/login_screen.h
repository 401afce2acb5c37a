// The login and registration forms that lead the user into the game through
// the account service. Render thread only; the requests run on background
// tasks while the screen waits for them.
#pragma once

#include "account.h"
#include "game_state.h"
#include "screen.h"

#include <memory>
#include <raylib.h>
#include <vector>

// What the registration form shows for an outcome that is not LoggedIn.
const char* register_outcome_message(RegisterOutcome outcome);

// --- Form pieces ---------------------------------------------------------------

// Seconds a form message stays visible on top.
inline constexpr float FORM_MESSAGE_SECONDS = 3.0f;

struct TextField {
    char text[64];
    int len;
    int focused;
    Rectangle bounds;  // recomputed every frame
    const char* label;
    int is_password;
    int max_len;  // capacity including the NUL
};

// Appends the printable ASCII (32-126) that fits in max_len - 1, drops the
// rest, then applies backspace.
void textfield_feed(TextField* field, const unsigned* chars, int count, bool backspace);

// A run of typed characters, or one key press or click: a frame brings a step
// per press.
struct FormInput {
    bool tab;
    bool back_tab;      // Shift+Tab
    bool enter;
    bool backspace;
    bool click;         // left button pressed, at `pointer`
    Vector2 pointer;
    float wheel;
    unsigned chars[32];  // typed characters in order
    int char_count;
};

// In order, at least one, so that a frame without input still lays the form
// out. `pointer`: where it is now; `backspace_repeats` adds that many
// backspace steps at the end.
std::vector<FormInput> form_inputs_of(const FrameInput& input, Vector2 pointer, int backspace_repeats);

enum class FormAction { None, Submit, SwitchForm };

struct LoginForm {
    TextField fields[2];  // user name, password
    int focus;            // 0 or 1
    char message[256];
    float message_left;  // seconds
    Rectangle enter_button;
    Rectangle register_button;
};

void login_form_init(LoginForm* form);
// Typing, Tab, Enter, clicks. SwitchForm: the registration form was asked for;
// Submit: send the login.
FormAction login_form_step(LoginForm* form, const FormInput& input, int w, int h);

struct RegisterForm {
    TextField fields[5];  // user name, password, first name, last name, birth year
    int focus;            // 0-4, 5 = no field
    int gender;           // 0 none, 1 male, 2 female
    int terms_accepted;
    int scroll;  // pixels
    char message[256];
    float message_left;  // seconds
    // Layout of the current frame.
    int fx, fw, top, y0;
    Rectangle male_button, female_button, checkbox, terms_link, register_button, back_button;
};

// The form content is 890 pixels high; this is how far it scrolls on a screen h high.
int register_max_scroll(int h);
void register_form_init(RegisterForm* form);
// All five fields filled, a gender chosen and the terms accepted.
bool register_form_complete(const RegisterForm* form);
// Wheel, typing, Tab, clicks. SwitchForm means "Volver"; Submit means send the
// registration.
FormAction register_form_step(RegisterForm* form, const FormInput& input, int w, int h);

// --- Screens -----------------------------------------------------------------

// The check of the saved session, else the login form and the registration
// form it leads to; once logged in (`session` holds the account, the cursor is
// captured), `logged_in`. A close request ends with status -1.
std::unique_ptr<Screen> login_screen_begin(SessionState* session, ScreenNext logged_in);
