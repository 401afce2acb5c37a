/*
 * Runs the account front end: a check of the saved session, a login form and a registration form.
 * Each form is a plain struct that free functions step and draw. FormScreen drives either form
 * through its FormKind table: each frame, form_inputs_of splits the input into ordered FormInput
 * steps, the form's step function lays out the form and applies those steps until one asks to
 * submit or switch, and draw paints it. A submit copies the fields into a request that runs on a
 * background Task under an escapable wait screen. The answer either pops back to the form with a
 * message or commits the session and goes on.
 */
#include "login_screen.h"

#include "background.h"
#include "base.h"
#include "cursor.h"
#include "input_poll.h"
#include "language.h"
#include "text_draw.h"
#include "wait_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Height of the registration form's content from its title down. Together with the top margin of h
// / 6 it sets how far the form can scroll and how tall the scrollbar's thumb is.
constexpr int REGISTER_CONTENT_HEIGHT = 890;
// Pixels scrolled per wheel notch. Turning the wheel up (positive) lowers the scroll offset, so
// 1.0 moves the form 40 pixels back toward its top.
constexpr int WHEEL_STEP = 40;

constexpr Color BACKGROUND = {20, 20, 30, 255};
constexpr Color TITLE = RAYWHITE;
constexpr Color SUBTITLE = {180, 180, 200, 255};
constexpr Color LABEL = {150, 150, 170, 255};
constexpr Color FIELD_BOX = {40, 40, 50, 255};
constexpr Color FIELD_BORDER = {80, 80, 100, 255};
constexpr Color FOCUSED = SKYBLUE;
constexpr Color MESSAGE = RED;
constexpr Color SCROLL_HINT = {120, 150, 200, 180};

// --- Forms -------------------------------------------------------------------

Rectangle rect(int x, int y, int width, int height) {
    return Rectangle{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                     static_cast<float>(height)};
}

// Assigning a whole new TextField clears any text, length, bounds and focus left in it; only the
// label, the password flag and the length limit are set.
void init_field(TextField* field, const char* label, int is_password, int max_len) {
    *field = TextField{.label = label, .is_password = is_password, .max_len = max_len};
}

// Typing into the focused field, Tab and Shift+Tab over `stops` focus stops
// (the fields, then any without a field) and a click on a field focusing it;
// then each field is marked focused or not.
void fields_step(TextField* fields, int count, int stops, int* focus, const FormInput& input) {
    // Typing reaches a field only while the focus is on one; in the registration form the sixth
    // stop (focus 5) takes no text. Tab wraps around: with six stops, 5 + 1 gives 0, and Shift+Tab
    // from 0 gives (0 + 6 - 1) % 6 = 5.
    if (*focus < count) textfield_feed(&fields[*focus], input.chars, input.char_count, input.backspace);
    if (input.tab) *focus = (*focus + 1) % stops;
    if (input.back_tab) *focus = (*focus + stops - 1) % stops;
    // A click outside every field leaves the focus where it was.
    for (int i = 0; input.click && i < count; i++) {
        if (CheckCollisionPointRec(input.pointer, fields[i].bounds)) *focus = i;
    }
    for (int i = 0; i < count; i++) fields[i].focused = *focus == i;
}

// This also restarts the countdown, so a repeated message is shown again for the full
// FORM_MESSAGE_SECONDS.
void set_message(char (&message)[256], float* left, const char* text) {
    copy_text(message, text);
    *left = FORM_MESSAGE_SECONDS;
}

// Backspace repeats while held, on the forms' own clock.
KeyRepeat g_backspace_repeat = {};

// The frame's form input; `pointer` is where the pointer is now.
std::vector<FormInput> form_inputs_taken(const FrameInput& input, Vector2* pointer) {
    // The repeat count comes from the forms' shared key state and the clock, not from events;
    // form_inputs_of appends it as extra backspace steps after the frame's events.
    const int repeats = key_repeat_step(&g_backspace_repeat, input_pressed(input, KEY_BACKSPACE),
                                        input.key_down(KEY_BACKSPACE), GetTime());
    *pointer = input.pointer;
    return form_inputs_of(input, input.pointer, repeats);
}

void draw_button(Rectangle r, Color fill, Color border) {
    DrawRectangleRec(r, fill);
    DrawRectangleLinesEx(r, 2, border);
}

// A button's caption, centred in it.
void draw_caption(const char* text, Rectangle r, int size, Color color = TITLE) {
    // Centred horizontally by the text's measured width in the default font, and vertically by
    // treating the font size as the text's height.
    DrawText(text, static_cast<int>(r.x + (r.width - MeasureText(text, size)) / 2),
             static_cast<int>(r.y + (r.height - size) / 2), size, color);
}

// A gender button: its own colours when chosen, else a field's, tinted under the pointer.
void draw_choice(Rectangle r, bool chosen, Vector2 pointer, Color fill, Color border, Color hover) {
    if (chosen) {
        draw_button(r, fill, border);
    } else {
        draw_button(r, CheckCollisionPointRec(pointer, r) ? hover : FIELD_BOX, FIELD_BORDER);
    }
}

void textfield_draw(const TextField* field) {
    const int x = static_cast<int>(field->bounds.x);
    const int y = static_cast<int>(field->bounds.y);
    if (field->label) DrawText(tr(field->label), x, y - 25, 18, LABEL);
    draw_button(field->bounds, FIELD_BOX, field->focused ? FOCUSED : FIELD_BORDER);

    // A password shows one asterisk per typed character, so its length is visible but its text is
    // not.
    const std::string shown = field->is_password ? std::string(static_cast<size_t>(field->len), '*') : field->text;
    DrawText(shown.c_str(), x + 10, y + 12, 20, TITLE);
    // fmod(2t, 1) repeats every half second and stays below 0.5 for the first quarter second of
    // each. The caret therefore shows for 0.25 s and hides for 0.25 s, twice a second.
    if (field->focused && std::fmod(2.0 * GetTime(), 1.0) < 0.5) {
        DrawText("|", x + 10 + MeasureText(shown.c_str(), 20), y + 12, 20, FOCUSED);
    }
}

void login_form_layout(LoginForm* form, int w, int h) {
    // For a 1000 x 600 window: the fields are 600 wide at x 200, y 200 and 290; the buttons are
    // 270 wide at y 400, at x 200 and x 530.
    const int fw = static_cast<int>(w * 0.6);
    const int fx = (w - fw) / 2;
    const int bw = static_cast<int>(fw * 0.45);
    form->fields[0].bounds = rect(fx, h / 3, fw, 50);
    form->fields[1].bounds = rect(fx, h / 3 + 90, fw, 50);
    form->enter_button = rect(fx, h / 3 + 200, bw, 50);
    form->register_button = rect(fx + fw - bw, h / 3 + 200, bw, 50);
}

// Places everything for a w x h screen at the current scroll offset.
void register_form_layout(RegisterForm* form, int w, int h) {
    form->fw = static_cast<int>(w * 0.6);
    form->fx = (w - form->fw) / 2;
    form->top = h / 6;
    // Everything below the heading is placed from y0, which moves up by the scroll offset. Layout
    // must run before the step's click tests, because those read these bounds.
    form->y0 = form->top + 100 - form->scroll;
    const int fx = form->fx, fw = form->fw, y0 = form->y0;
    // The five fields, 80 pixels apart, fill y0 to y0 + 370. The gender buttons, checkbox,
    // register and back buttons follow at +400, +470, +525 and +585, and the message sits at +645.
    for (int i = 0; i < 5; i++) form->fields[i].bounds = rect(fx, y0 + 80 * i, fw, 50);
    form->male_button = rect(fx, y0 + 400, fw / 2 - 5, 50);
    form->female_button = rect(fx + fw / 2 + 5, y0 + 400, fw / 2 - 5, 50);
    form->checkbox = rect(fx, y0 + 470, 25, 25);
    form->terms_link = rect(fx + 30, y0 + 470, 200, 25);
    form->register_button = rect(fx, y0 + 525, fw, 50);
    form->back_button = rect(fx, y0 + 585, fw, 50);
}

void login_form_draw(const LoginForm& form, int, int h, Vector2 pointer) {
    const Rectangle enter = form.enter_button;
    const Rectangle reg = form.register_button;
    ClearBackground(BACKGROUND);
    draw_text_centred("Quillmere Online", h / 6, 40, TITLE);
    draw_text_centred(tr("Iniciar Sesion"), h / 6 + 50, 24, SUBTITLE);
    for (const TextField& field : form.fields) textfield_draw(&field);

    draw_button(enter, CheckCollisionPointRec(pointer, enter) ? Color{60, 120, 60, 255} : Color{40, 80, 40, 255},
                Color{100, 200, 100, 255});
    draw_caption(tr("Entrar"), enter, 24);

    draw_button(reg, CheckCollisionPointRec(pointer, reg) ? Color{60, 60, 120, 255} : Color{40, 40, 80, 255},
                Color{100, 100, 200, 255});
    draw_caption(tr("Registrarse"), reg, 20);

    // The message is drawn only while it has text and its countdown is above zero.
    if (form.message[0] && form.message_left > 0) draw_text_centred(tr(form.message), h / 3 + 270, 18, MESSAGE);
}

// The default font has no arrow glyphs, so the scroll hints are drawn as
// small triangles in the 14-pixel cell where a glyph would stand.
void draw_scroll_hint(int x, int y, bool down) {
    // Each triangle is 12 wide and 10 tall, inset 2 pixels from the top of its cell; the down hint
    // points at the bottom and the up hint at the top.
    const float l = static_cast<float>(x), r = l + 12.0f, m = l + 6.0f;
    const float t = static_cast<float>(y) + 2.0f, b = t + 10.0f;
    if (down) {
        DrawTriangle(Vector2{m, b}, Vector2{r, t}, Vector2{l, t}, SCROLL_HINT);
    } else {
        DrawTriangle(Vector2{m, t}, Vector2{l, b}, Vector2{r, b}, SCROLL_HINT);
    }
}

void register_form_draw(const RegisterForm& form, int w, int h, Vector2 pointer) {
    const int fx = form.fx, top = form.top, y0 = form.y0;
    ClearBackground(BACKGROUND);
    // The heading is drawn at top minus the scroll offset, so it scrolls away together with the
    // fields.
    draw_text_centred(tr("Crear Cuenta"), top - form.scroll, 36, TITLE);
    draw_text_centred(tr("Completa tus datos"), top + 45 - form.scroll, 20, SUBTITLE);
    for (const TextField& field : form.fields) textfield_draw(&field);
    DrawText(tr("Genero (obligatorio)"), fx, y0 + 375, 18, LABEL);

    draw_choice(form.male_button, form.gender == 1, pointer, Color{60, 120, 60, 255}, GREEN, Color{50, 70, 50, 255});
    draw_choice(form.female_button, form.gender == 2, pointer, Color{120, 60, 120, 255}, Color{200, 100, 200, 255},
                Color{70, 50, 70, 255});
    DrawText(tr("Masculino"), static_cast<int>(form.male_button.x) + 15, y0 + 415, 20, TITLE);
    DrawText(tr("Femenino"), static_cast<int>(form.female_button.x) + 15, y0 + 415, 20, TITLE);

    // Its own row between the gender buttons (ending at y0 + 450) and the checkbox (from y0 + 470).
    DrawText(tr("Terminos y Condiciones"), fx, y0 + 451, 18, LABEL);
    if (form.terms_accepted) {
        draw_button(form.checkbox, Color{60, 120, 60, 255}, GREEN);
        DrawText("X", fx + 7, y0 + 473, 18, TITLE);
    } else {
        draw_button(form.checkbox, Color{50, 50, 60, 255}, Color{100, 100, 120, 255});
    }
    DrawText(tr("Acepto los Terminos y Condiciones"), fx + 30, y0 + 473, 18, TITLE);
    DrawText(tr("[Ver terminos en el navegador]"), fx + 30, y0 + 495, 14, FOCUSED);

    // The register button looks enabled exactly when register_form_complete holds, which is also
    // what a click on it requires.
    const bool complete = register_form_complete(&form);
    if (complete) {
        const bool hover = CheckCollisionPointRec(pointer, form.register_button);
        draw_button(form.register_button, hover ? Color{60, 140, 60, 255} : Color{40, 100, 40, 255}, GREEN);
    } else {
        draw_button(form.register_button, Color{40, 40, 40, 255}, Color{80, 80, 80, 255});
    }
    draw_caption(tr("Registrarse"), form.register_button, 24, complete ? RAYWHITE : Color{120, 120, 120, 255});

    const bool hover_back = CheckCollisionPointRec(pointer, form.back_button);
    draw_button(form.back_button, hover_back ? Color{60, 60, 80, 255} : FIELD_BOX, FIELD_BORDER);
    draw_caption(tr("Volver"), form.back_button, 20);

    if (form.message[0] && form.message_left > 0) draw_text_centred(tr(form.message), y0 + 645, 16, MESSAGE);

    // For h = 720: top is 120, the track is 500 tall and the thumb is max(30, 500 * 620 / 1010) =
    // 306 tall. The thumb's top runs from 120 at scroll 0 to 314 at the maximum scroll of 390.
    const int max_scroll = register_max_scroll(h);
    if (max_scroll > 0) {
        const int t = h - top - 100;
        const int k = std::max(30, t * (h - 100) / (top + REGISTER_CONTENT_HEIGHT));
        DrawRectangle(w - 12, top, 6, t, Color{50, 50, 60, 180});
        DrawRectangle(w - 12, top + (t - k) * form.scroll / max_scroll, 6, k, Color{120, 150, 200, 220});
        // Each arrow appears only at an end that still has content to scroll to.
        if (form.scroll < max_scroll) draw_scroll_hint(w - 20, h - 50, true);
        if (form.scroll > 0) draw_scroll_hint(w - 20, top, false);
    }
}

}  // namespace

const char* register_outcome_message(RegisterOutcome outcome) {
    // LoggedIn needs no message; it, and any value outside these cases, gives an empty one. The
    // other texts are message keys, translated where they are drawn.
    switch (outcome) {
        case RegisterOutcome::ConnectionError: return N_("Error de conexion");
        case RegisterOutcome::UserExists: return N_("Error: el usuario ya existe");
        case RegisterOutcome::CreatedLoginNeeded: return N_("Cuenta creada. Inicia sesion.");
        case RegisterOutcome::LoggedIn: break;
    }
    return "";
}

// --- Text fields -----------------------------------------------------------------

void textfield_feed(TextField* field, const unsigned* chars, int count, bool backspace) {
    // A field holds at most capacity - 1 characters, which leaves room for the terminator; the
    // year field's limit of 5 lets in four.
    const int capacity = std::min(field->max_len, static_cast<int>(sizeof field->text));
    for (int i = 0; i < count; i++) {
        const unsigned c = chars[i];
        // Only printable ASCII (32 to 126) is taken. Control codes and all other characters are
        // dropped, and so is anything typed once the field is full.
        if (c < 32 || c > 126 || field->len >= capacity - 1) continue;
        field->text[field->len++] = static_cast<char>(c);
        field->text[field->len] = '\0';
    }
    // One backspace per call, applied after the characters, so a call that carries both removes
    // the last character typed.
    if (backspace && field->len > 0) field->text[--field->len] = '\0';
}

std::vector<FormInput> form_inputs_of(const FrameInput& input, Vector2 pointer, int backspace_repeats) {
    // Steps keep the order of the events: consecutive characters gather in one typing step, and
    // any other handled event first flushes the pending characters. For 'a', 'b', Tab, 'c' the
    // steps are {ab}, {Tab}, {c}.
    std::vector<FormInput> steps;
    FormInput typing = {.pointer = pointer};
    const auto step = [&](FormInput s) {
        if (typing.char_count > 0) {
            steps.push_back(typing);
            typing.char_count = 0;
        }
        steps.push_back(s);
    };
    for (const InputEvent& e : input.events) {
        FormInput s = {.pointer = pointer};
        if (e.kind == InputKind::Character) {
            // A full batch is flushed before the next character starts a new one.
            if (typing.char_count == static_cast<int>(std::size(typing.chars))) step(FormInput{.pointer = pointer});
            typing.chars[typing.char_count++] = static_cast<unsigned>(e.code);
            continue;
        }
        if (e.kind == InputKind::KeyPress && e.code == KEY_TAB) {
            (e.mods & INPUT_MOD_SHIFT ? s.back_tab : s.tab) = true;
        } else if (e.kind == InputKind::KeyPress && (e.code == KEY_ENTER || e.code == KEY_KP_ENTER)) {
            s.enter = true;
        } else if (e.kind == InputKind::KeyPress && e.code == KEY_BACKSPACE) {
            s.backspace = true;
        } else if (e.kind == InputKind::ButtonPress && e.code == 0) {
            s.click = true;
            s.pointer = Vector2{e.x, e.y};
        } else {
            // Events the forms do not handle are skipped without flushing the typing batch.
            continue;
        }
        step(s);
    }
    if (typing.char_count > 0) steps.push_back(typing);
    // Repeats of a held backspace come after all of the frame's events.
    for (int i = 0; i < backspace_repeats; i++) steps.push_back(FormInput{.backspace = true, .pointer = pointer});
    // There is always at least one step, so the form is laid out and clamped every frame. The
    // wheel rides on the first step only, so it scrolls once per frame.
    if (steps.empty()) steps.push_back(FormInput{.pointer = pointer});
    steps.front().wheel = input.wheel;
    return steps;
}

// --- Login form --------------------------------------------------------------------

void login_form_init(LoginForm* form) {
    *form = LoginForm{};
    init_field(&form->fields[0], N_("Usuario"), 0, 64);
    init_field(&form->fields[1], N_("Contrasena"), 1, 64);
}

FormAction login_form_step(LoginForm* form, const FormInput& input, int w, int h) {
    login_form_layout(form, w, h);
    fields_step(form->fields, 2, 2, &form->focus, input);
    // Enter or the enter button submits only when both fields are filled; otherwise nothing
    // happens and no message is set.
    const bool filled = form->fields[0].len > 0 && form->fields[1].len > 0;
    const bool on_enter = input.click && CheckCollisionPointRec(input.pointer, form->enter_button);
    if ((input.enter || on_enter) && filled) return FormAction::Submit;
    // A click on the enter button never also switches forms, even when the fields are empty.
    if (input.click && !on_enter && CheckCollisionPointRec(input.pointer, form->register_button)) {
        return FormAction::SwitchForm;
    }
    return FormAction::None;
}

// --- Registration form -------------------------------------------------------------

int register_max_scroll(int h) {
    // How far the content reaches below the visible area: for h = 720 it is 120 + 890 - 620 = 390
    // pixels, and for h = 1080 it is 90. For h = 1200 the sum is below zero, so the form does not
    // scroll.
    return std::max(0, h / 6 + REGISTER_CONTENT_HEIGHT - (h - 100));
}

void register_form_init(RegisterForm* form) {
    *form = RegisterForm{};
    init_field(&form->fields[0], N_("Nombre de usuario"), 0, 64);
    init_field(&form->fields[1], N_("Contrasena"), 1, 64);
    init_field(&form->fields[2], N_("Nombre real"), 0, 64);
    init_field(&form->fields[3], N_("Apellido"), 0, 64);
    // A limit of 5 leaves room for four characters and the terminator.
    init_field(&form->fields[4], N_("Ano de nacimiento (ej: 2000)"), 0, 5);
}

bool register_form_complete(const RegisterForm* form) {
    const bool filled = std::all_of(std::begin(form->fields), std::end(form->fields),
                                    [](const TextField& field) { return field.len != 0; });
    // Gender 0 means none is chosen; the two buttons set 1 or 2.
    return filled && form->gender != 0 && form->terms_accepted;
}

FormAction register_form_step(RegisterForm* form, const FormInput& input, int w, int h) {
    // Clamped every frame, not only when the wheel moves, so that a window
    // grown taller never leaves the form scrolled past its end.
    const int max_scroll = register_max_scroll(h);
    if (input.wheel != 0.0f) form->scroll -= static_cast<int>(input.wheel * WHEEL_STEP);
    form->scroll = std::clamp(form->scroll, 0, max_scroll);
    register_form_layout(form, w, h);

    // Six stops: the five fields and none.
    fields_step(form->fields, 5, 6, &form->focus, input);
    // Apart from typing and focus, only clicks act here: Enter does not submit the registration
    // form.
    if (!input.click) return FormAction::None;
    const Vector2 p = input.pointer;
    if (CheckCollisionPointRec(p, form->male_button)) form->gender = 1;
    if (CheckCollisionPointRec(p, form->female_button)) form->gender = 2;
    // Each click on the checkbox toggles acceptance.
    if (CheckCollisionPointRec(p, form->checkbox)) form->terms_accepted = !form->terms_accepted;
    if (CheckCollisionPointRec(p, form->terms_link)) std::printf("[login] ToS link tapped\n");
    if (CheckCollisionPointRec(p, form->register_button)) {
        // An incomplete form gets a message instead of a submit.
        if (register_form_complete(form)) return FormAction::Submit;
        set_message(form->message, &form->message_left, N_("Completa todos los campos y acepta los terminos"));
    } else if (CheckCollisionPointRec(p, form->back_button)) {
        return FormAction::SwitchForm;
    }
    return FormAction::None;
}

// --- Screens -------------------------------------------------------------------------

namespace {

// What a form's request came to: logged in with a token, or the message to show.
struct FormAnswer {
    bool logged_in = false;
    std::string token;
    const char* message = "";
};

// A form's request, made on a background task from a copy of its fields.
using FormRequest = std::function<FormAnswer()>;

// The forms' screens, and the check of the saved session: a close request
// on any of them abandons the front end.
constexpr int FRONT_END_ABANDONED = -1;

// The caret blinks twice a second: eight frames a second show each of its
// half-periods whole.
constexpr int IDLE_FORM_FRAME_RATE = 8;

// The front end's way on: where a login leads.
struct FrontEnd {
    // Where a committed login records its token and user name.
    SessionState* session;
    // Called to leave the front end once a login succeeds.
    ScreenNext logged_in;
};

// A table of functions per form type, which lets one FormScreen template drive both forms. Its two
// instances are the constant tables LOGIN_FORM and REGISTER_FORM, which the screens hold by
// reference.
template <typename Form>
struct FormKind {
    void (*init)(Form*);
    FormAction (*step)(Form*, const FormInput&, int, int);
    void (*draw)(const Form&, int, int, Vector2);
    FormRequest (*request_of)(const Form&);
    const char* busy_text;
    std::unique_ptr<Screen> (*other_form)(const FrontEnd&);  // what the form switches to
};

// A submitted form stays on screen, dimmed under a wait, while its request
// runs; Escape abandons the request and gives the form back as it was.
template <typename Form>
class FormScreen : public Screen {
public:
    // Every construction starts a fresh form through init, so a switch opens the other form empty.
    FormScreen(const FormKind<Form>& kind, FrontEnd front_end) : kind_(kind), front_end_(std::move(front_end)) {
        compat_release_cursor();
        kind_.init(&form_);
    }

    ScreenChange update(FrameInput& input) override {
        const int w = GetScreenWidth();
        const int h = GetScreenHeight();
        // The frame's steps in order until one asks for something; what the
        // frame brought after that is dropped with it.
        FormAction action = FormAction::None;
        // Any event, any held key or a moved pointer counts as input for frame_rate. This test
        // must run before form_inputs_taken, because that call overwrites pointer_ with the new
        // position.
        if (!input.events.empty() || input.keys_down.any() || input.pointer.x != pointer_.x ||
            input.pointer.y != pointer_.y) {
            last_input_ = GetTime();
        }
        for (const FormInput& s : form_inputs_taken(input, &pointer_)) {
            action = kind_.step(&form_, s, w, h);
            if (action != FormAction::None) break;
        }
        // screen_swap replaces this screen, so the form being left is dropped together with
        // whatever was typed in it.
        if (action == FormAction::SwitchForm) return screen_swap(kind_.other_form(front_end_));
        if (action == FormAction::Submit) return submit();
        return screen_stay();
    }

    void draw(bool on_top) override {
        kind_.draw(form_, GetScreenWidth(), GetScreenHeight(), pointer_);
        // A message counts down only while it is drawn on top.
        const double now = GetTime();
        // Time spent under the wait screen is never taken off the message, because last_drawn_ is
        // updated on every draw, whether on top or not.
        if (on_top && form_.message[0]) form_.message_left -= static_cast<float>(now - last_drawn_);
        last_drawn_ = now;
    }

    // While the player types or points, every calm frame; otherwise enough
    // for the caret's blink, whose half-periods fall on these frames.
    int frame_rate() const override { return GetTime() - last_input_ < 1.0 ? CALM_FRAME_RATE : IDLE_FORM_FRAME_RATE; }

    std::optional<int> closed() override { return FRONT_END_ABANDONED; }

private:
    ScreenChange submit() {
        // If the background task cannot start, the failure is shown at once as a connection error
        // and the form stays.
        if (!request_.start(kind_.request_of(form_))) {
            set_message(form_.message, &form_.message_left, N_("Error de conexion"));
            return screen_stay();
        }
        WaitView view;
        view.text = [text = kind_.busy_text] { return std::string(tr(text)); };
        // over_screen keeps the form drawn under the wait, and escapable lets Escape end the wait
        // as WaitEnd::Escaped.
        view.over_screen = true;
        view.escapable = true;
        // The wait polls the task every frame and hands its end to answered.
        return screen_push(wait_screen([this] { return request_.ready(); }, std::move(view),
                                       [this](WaitEnd end) { return answered(end); }));
    }

    ScreenChange answered(WaitEnd end) {
        // Escape cancels the request and pops the wait, leaving the form exactly as it was
        // submitted.
        if (end == WaitEnd::Escaped) {
            request_.cancel();
            std::printf("[login] peticion abandonada\n");
            return screen_pop();
        }
        const FormAnswer answer = request_.take();
        // A refused request puts the request's message on the form.
        if (!answer.logged_in) {
            set_message(form_.message, &form_.message_left, answer.message);
            return screen_pop();
        }
        // Field 0 holds the user name in both forms, so the session is committed with it and with
        // the token received.
        session_commit(answer.token.c_str(), form_.fields[0].text, front_end_.session);
        // Recaptures the cursor that the constructor released.
        compat_capture_cursor();
        std::printf("[login] Login OK, entering game\n");
        return front_end_.logged_in();
    }

    const FormKind<Form>& kind_;
    FrontEnd front_end_;
    Form form_;
    Vector2 pointer_ = {};
    double last_drawn_ = GetTime();
    double last_input_ = GetTime();
    Task<FormAnswer> request_;
};

FormRequest login_request(const LoginForm& form) {
    // The user name and password are copied at submit time, so the task never reads the form while
    // it runs.
    return [user = std::string(form.fields[0].text), password = std::string(form.fields[1].text)] {
        char token[256];
        const LoginOutcome outcome = account_login(user.c_str(), password.c_str(), false, token);
        if (outcome == LoginOutcome::Accepted) return FormAnswer{.logged_in = true, .token = token};
        // Any refusal other than a connection failure is reported as wrong credentials.
        const bool connected = outcome != LoginOutcome::ConnectionError;
        return FormAnswer{.message = connected ? N_("Usuario o contrasena incorrectos") : N_("Error de conexion")};
    };
}

FormRequest registration_request(const RegisterForm& form) {
    // All five fields and the gender are copied into the task at submit time.
    std::string fields[5];
    for (int i = 0; i < 5; i++) fields[i] = form.fields[i].text;
    return [fields, gender = form.gender] {
        char token[256];
        const RegisterOutcome outcome = account_register(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                                                         fields[3].c_str(), fields[4].c_str(), gender, token);
        if (outcome == RegisterOutcome::LoggedIn) return FormAnswer{.logged_in = true, .token = token};
        return FormAnswer{.message = register_outcome_message(outcome)};
    };
}

// Declared ahead because each form's table names the other form's screen function.
std::unique_ptr<Screen> login_form_screen(const FrontEnd& front_end);
std::unique_ptr<Screen> register_form_screen(const FrontEnd& front_end);

// Registering logs in as well.
const FormKind<LoginForm> LOGIN_FORM = {login_form_init, login_form_step, login_form_draw, login_request,
                                        N_("Iniciando sesión..."), register_form_screen};
const FormKind<RegisterForm> REGISTER_FORM = {register_form_init, register_form_step, register_form_draw,
                                              registration_request, N_("Creando la cuenta..."), login_form_screen};

std::unique_ptr<Screen> login_form_screen(const FrontEnd& front_end) {
    return std::make_unique<FormScreen<LoginForm>>(LOGIN_FORM, front_end);
}

std::unique_ptr<Screen> register_form_screen(const FrontEnd& front_end) {
    return std::make_unique<FormScreen<RegisterForm>>(REGISTER_FORM, front_end);
}

// The saved session, checked on a background task while the screen says so;
// Escape goes to the form without waiting for the answer.
std::unique_ptr<Screen> saved_session_screen(const SavedSession& saved, const FrontEnd& front_end) {
    // Shared, because both the readiness poll and the continuation hold the task after this
    // function returns.
    auto check = std::make_shared<Task<bool>>();
    // If the check cannot start, the login form is shown without waiting.
    if (!check->start([saved] { return saved_session_valid(saved); })) return login_form_screen(front_end);
    WaitView view;
    view.text = [] { return std::string(tr("Comprobando la sesión...")); };
    view.escapable = true;
    // Closing the window during the check abandons the front end, as the forms do.
    view.closed = [] { return FRONT_END_ABANDONED; };
    const auto then = [check, saved, front_end](WaitEnd end) {
        // On Escape, take() is never called. A finished check that finds the session invalid also
        // falls back to the login form.
        if (end == WaitEnd::Escaped || !check->take()) return screen_swap(login_form_screen(front_end));
        saved_session_accept(saved, front_end.session);
        std::printf("[login] Auto-login con token guardado\n");
        return front_end.logged_in();
    };
    return wait_screen([check] { return check->ready(); }, std::move(view), then);
}

}  // namespace

std::unique_ptr<Screen> login_screen_begin(SessionState* session, ScreenNext logged_in) {
    std::printf("[login] run_login_screen called\n");
    const FrontEnd front_end = {session, std::move(logged_in)};
    SavedSession saved;
    // Without a saved session the login form opens directly; with one, its check comes first.
    if (!saved_session_read(&saved)) return login_form_screen(front_end);
    return saved_session_screen(saved, front_end);
}
