/*
 * Drives the login and registration form logic with FormInput steps built by hand, then tests
 * form_inputs_of, which turns a frame's raw input events into those steps. Each step call also
 * receives the screen width and height, and the form lays out its fields and buttons from them.
 * The click coordinates here therefore come from the layouts described above each test. TextField
 * holds the typed text, its length and its capacity.
 */
#include "base.h"
#include "input_poll.h"
#include "login_screen.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// --- Form logic ----------------------------------------------------------------

namespace {

// Copies the codes into the step's character array in order and counts them; every other input
// stays zero.
FormInput typed(const std::vector<unsigned>& chars) {
    FormInput in = {};
    for (unsigned c : chars) in.chars[in.char_count++] = c;
    return in;
}

FormInput click_at(float x, float y) {
    FormInput in = {};
    in.click = true;
    in.pointer = Vector2{x, y};
    return in;
}

FormInput key_tab() {
    FormInput in = {};
    in.tab = true;
    return in;
}

// Each char becomes its unsigned code; the callers pass plain ASCII only.
std::vector<unsigned> ascii(const std::string& s) { return std::vector<unsigned>(s.begin(), s.end()); }

}  // namespace

// max_len counts the terminator: 64 holds 63 characters and 5 holds 4. Only codes 0x20 to 0x7E are
// kept, so 0xE9, 0x7F, 0x1F and 0x263A are dropped. Backspace on an empty field does nothing.
TEST(TextField, TakesPrintableAsciiUpToItsCapacityThenBackspace) {
    struct Case {
        int max_len;
        std::string before;
        std::vector<unsigned> chars;
        bool backspace;
        std::string after;
    } cases[] = {
        {64, std::string(63, 'a'), ascii("b"), false, std::string(63, 'a')},  // the 64th is ignored
        {5, "", ascii("19a9x"), false, "19a9"},                               // birth year: 4, letters too
        {64, "", {'h', 0xE9, 'o', 0x7F, 0x1F, 0x263A, '~', ' '}, false, "ho~ "},
        {64, "abc", {}, true, "ab"},
        {64, "", {}, true, ""},
        {64, "ab", ascii("c"), true, "ab"},  // typing comes before the backspace
    };
    for (const Case& c : cases) {
        TextField field = {};
        field.max_len = c.max_len;
        // len is set by hand to match the copied text, because textfield_feed appends and deletes
        // at len.
        copy_text(field.text, c.before.c_str());
        field.len = static_cast<int>(c.before.size());
        // Within one call the characters go in first and the backspace comes after, so "ab" plus
        // "c" plus backspace ends as "ab".
        textfield_feed(&field, c.chars.data(), static_cast<int>(c.chars.size()), c.backspace);
        EXPECT_EQ(std::string(field.text), c.after) << c.before;
        EXPECT_EQ(field.len, static_cast<int>(c.after.size())) << c.before;
    }
}

// A 1000 x 600 screen: fields at x 200..800, user name y 200, password y 290,
// "Entrar" (200, 400, 270, 50), "Registrarse" (530, 400, 270, 50).
TEST(LoginFormStep, TypesIntoTheFocusedFieldAndSubmitsOnlyWhenBothAreFilled) {
    LoginForm form;
    login_form_init(&form);
    // After init the user name field has focus, so typing lands there.
    EXPECT_EQ(login_form_step(&form, typed(ascii("ana")), 1000, 600), FormAction::None);
    EXPECT_STREQ(form.fields[0].text, "ana");

    FormInput enter = {};
    enter.enter = true;
    EXPECT_EQ(login_form_step(&form, enter, 1000, 600), FormAction::None);  // empty password
    // (300, 425) lies inside "Entrar" (x 200..470, y 400..450), but the click does nothing while
    // the password is empty.
    EXPECT_EQ(login_form_step(&form, click_at(300, 425), 1000, 600), FormAction::None);

    EXPECT_EQ(login_form_step(&form, key_tab(), 1000, 600), FormAction::None);
    EXPECT_EQ(form.focus, 1);
    EXPECT_TRUE(form.fields[1].focused);
    EXPECT_FALSE(form.fields[0].focused);
    login_form_step(&form, typed(ascii("pw")), 1000, 600);
    EXPECT_STREQ(form.fields[1].text, "pw");
    EXPECT_STREQ(form.fields[0].text, "ana");

    // With both fields filled, Enter and a click on "Entrar" both submit.
    EXPECT_EQ(login_form_step(&form, enter, 1000, 600), FormAction::Submit);
    EXPECT_EQ(login_form_step(&form, click_at(300, 425), 1000, 600), FormAction::Submit);
    // Enter wins over a click on "Registrarse" in the same frame.
    FormInput both = click_at(600, 425);
    // (600, 425) is inside "Registrarse" (x 530..800), yet Enter in the same step still gives
    // Submit.
    both.enter = true;
    EXPECT_EQ(login_form_step(&form, both, 1000, 600), FormAction::Submit);
}

TEST(LoginFormStep, ClicksFocusTheFieldsAndRegistrarseSwitchesForms) {
    LoginForm form;
    login_form_init(&form);
    login_form_step(&form, click_at(500, 310), 1000, 600);
    EXPECT_EQ(form.focus, 1);
    login_form_step(&form, click_at(500, 210), 1000, 600);
    EXPECT_EQ(form.focus, 0);
    // x 500 falls in the gap between "Entrar", which ends at 470, and "Registrarse", which starts
    // at 530.
    EXPECT_EQ(login_form_step(&form, click_at(500, 425), 1000, 600), FormAction::None);  // between the buttons
    EXPECT_EQ(login_form_step(&form, click_at(600, 425), 1000, 600), FormAction::SwitchForm);
}

// A 1000 x 1200 screen shows the whole registration form: top 200, y0 300,
// fields at y 300 + 80 i, gender buttons y 700 (male x 200..495, female
// 505..800), checkbox (200, 770), terms link x 230..430, register y 825,
// "Volver" y 885.
TEST(RegisterFormStep, TabVisitsTheFiveFieldsThenNone) {
    RegisterForm form;
    register_form_init(&form);
    // Tab from the fifth field moves focus to 5, where no field is focused, and the next Tab wraps
    // back to 0.
    const int expected[] = {1, 2, 3, 4, 5, 0};
    for (int focus : expected) {
        register_form_step(&form, key_tab(), 1000, 1200);
        EXPECT_EQ(form.focus, focus);
        for (int i = 0; i < 5; i++) EXPECT_EQ(form.fields[i].focused, focus == i ? 1 : 0) << focus;
    }
    form.focus = 5;
    // With focus 5, typed characters land in no field.
    register_form_step(&form, typed(ascii("x")), 1000, 1200);
    for (const TextField& field : form.fields) EXPECT_EQ(field.len, 0);
}

TEST(RegisterFormStep, RegisterOnAnIncompleteFormOnlyShowsTheMessage) {
    RegisterForm form;
    register_form_init(&form);
    const char* values[] = {"ana", "pw", "Ana", "Diaz", "2000"};
    for (int i = 0; i < 5; i++) {
        // Field i starts at y 300 + 80 i, so a click at 310 + 80 i falls 10 pixels inside it.
        register_form_step(&form, click_at(500, 310.0f + 80 * i), 1000, 1200);
        EXPECT_EQ(form.focus, i);
        register_form_step(&form, typed(ascii(values[i])), 1000, 1200);
    }
    // Everything but the gender and the terms.
    EXPECT_FALSE(register_form_complete(&form));
    // The register button is at y 825. On an incomplete form a click there returns None and starts
    // the message timer at FORM_MESSAGE_SECONDS.
    EXPECT_EQ(register_form_step(&form, click_at(500, 850), 1000, 1200), FormAction::None);
    EXPECT_STREQ(form.message, "Completa todos los campos y acepta los terminos");
    EXPECT_EQ(form.message_left, FORM_MESSAGE_SECONDS);
    EXPECT_EQ(FORM_MESSAGE_SECONDS, 3.0f);

    // The gender buttons are at y 700: x 600 is within the female range 505..800 and gives 2; x
    // 300 is within the male range 200..495 and gives 1.
    register_form_step(&form, click_at(600, 720), 1000, 1200);
    EXPECT_EQ(form.gender, 2);
    register_form_step(&form, click_at(300, 720), 1000, 1200);
    EXPECT_EQ(form.gender, 1);
    EXPECT_FALSE(register_form_complete(&form));

    testing::internal::CaptureStdout();
    // x 300 is within the terms link (230..430), which only prints a line; the checkbox at x 200
    // is what a click at 210 toggles.
    register_form_step(&form, click_at(300, 780), 1000, 1200);  // the terms link only logs
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[login] ToS link tapped\n");
    EXPECT_EQ(form.terms_accepted, 0);
    register_form_step(&form, click_at(210, 780), 1000, 1200);
    EXPECT_TRUE(register_form_complete(&form));
    EXPECT_EQ(register_form_step(&form, click_at(500, 850), 1000, 1200), FormAction::Submit);

    register_form_step(&form, click_at(210, 780), 1000, 1200);  // the checkbox toggles back
    EXPECT_EQ(register_form_step(&form, click_at(500, 850), 1000, 1200), FormAction::None);
    // (500, 910) is below "Volver", which starts at y 885, and switches to the login form.
    EXPECT_EQ(register_form_step(&form, click_at(500, 910), 1000, 1200), FormAction::SwitchForm);
}

TEST(RegisterFormStep, TheWheelScrollsFortyPixelsANotchWithinTheContent) {
    // A 600-pixel window leaves 490 pixels of content to scroll, and a 1200-pixel window fits all
    // of it.
    EXPECT_EQ(register_max_scroll(600), 490);
    EXPECT_EQ(register_max_scroll(1200), 0);

    RegisterForm form;
    register_form_init(&form);
    FormInput wheel = {};
    wheel.wheel = -1.0f;
    // A wheel value of -1 scrolls down 40 pixels, so field 0 is drawn 40 pixels higher, at y 160;
    // the click at 170 then hits it.
    register_form_step(&form, wheel, 1000, 600);
    EXPECT_EQ(form.scroll, 40);
    EXPECT_EQ(form.fields[0].bounds.y, 100 + 100 - 40);
    // A click lands on what is drawn there after scrolling.
    register_form_step(&form, click_at(500, 170), 1000, 600);
    EXPECT_EQ(form.focus, 0);

    // +3 would bring the scroll to 40 - 120 = -80, which is held at 0; -100 would bring it to
    // 4000, which is held at the maximum of 490.
    wheel.wheel = 3.0f;
    register_form_step(&form, wheel, 1000, 600);
    EXPECT_EQ(form.scroll, 0);
    wheel.wheel = -100.0f;
    register_form_step(&form, wheel, 1000, 600);
    EXPECT_EQ(form.scroll, 490);
    // A taller window leaves nothing to scroll.
    register_form_step(&form, FormInput{}, 1000, 1200);
    EXPECT_EQ(form.scroll, 0);
}

// --- A frame's input as form steps ---------------------------------------------

namespace {

// Key events carry a key code and modifiers, with a zero position.
InputEvent press(int key, int mods = 0) { return InputEvent{InputKind::KeyPress, key, mods, 0, 0}; }
InputEvent release(int key) { return InputEvent{InputKind::KeyRelease, key, 0, 0, 0}; }

void type_into(FrameInput* frame, const std::string& text) {
    for (char c : text) frame->events.push_back(InputEvent{InputKind::Character, c, 0, 0, 0});
}

}  // namespace

// Characters and Tab presses go into a single frame. form_inputs_of splits them into steps, so
// each Tab takes effect before the next value is typed, and the releases do not move focus.
TEST(FormInputs, FiveValuesSeparatedByTabsInOneFrameLandInTheirOwnFields) {
    FrameInput frame = {};
    const std::string values[5] = {"ana", "s3cret", "Ana", "Lopez", "1990"};
    for (const std::string& v : values) {
        type_into(&frame, v);
        frame.events.push_back(press(KEY_TAB));
        frame.events.push_back(release(KEY_TAB));
    }
    RegisterForm form;
    register_form_init(&form);
    for (const FormInput& step : form_inputs_of(frame, Vector2{0, 0}, 0)) register_form_step(&form, step, 1000, 1200);
    for (int i = 0; i < 5; i++) EXPECT_STREQ(form.fields[i].text, values[i].c_str()) << i;
    EXPECT_EQ(form.focus, 5);  // past the last field

    // Shift+Tab steps back, also from the first field of the login form.
    FrameInput back = {};
    // Two Shift+Tabs from focus 5 reach 3, and the "!" typed after them is appended to "Lopez" in
    // that field.
    back.events = {press(KEY_TAB, INPUT_MOD_SHIFT), press(KEY_TAB, INPUT_MOD_SHIFT)};
    type_into(&back, "!");
    for (const FormInput& step : form_inputs_of(back, Vector2{0, 0}, 0)) register_form_step(&form, step, 1000, 1200);
    EXPECT_EQ(form.focus, 3);
    EXPECT_STREQ(form.fields[3].text, "Lopez!");
    LoginForm login;
    login_form_init(&login);
    // The second member is the wheel. Shift+Tab from the first login field wraps around to the
    // password field.
    login_form_step(&login, form_inputs_of(FrameInput{{press(KEY_TAB, INPUT_MOD_SHIFT)}, 0}, {}, 0)[0], 1000, 600);
    EXPECT_EQ(login.focus, 1);
}

TEST(FormInputs, AClickIsWhereItWasPressedAndRepeatsBackspaceAfterTyping) {
    FrameInput frame = {};
    type_into(&frame, "ab");
    frame.events.push_back(InputEvent{InputKind::ButtonPress, 0, 0, 300, 425});
    frame.events.push_back(InputEvent{InputKind::ButtonRelease, 0, 0, 300, 425});
    frame.events.push_back(InputEvent{InputKind::ButtonPress, 1, 0, 10, 10});  // right button: not a click
    frame.wheel = 2.0f;
    // The third argument gives the number of backspace steps. The steps come out as: the typed
    // characters together with the wheel, the left-button click at its pressed position, and then
    // two backspace steps at the current pointer (5, 6). The right-button press makes no step.
    const std::vector<FormInput> steps = form_inputs_of(frame, Vector2{5, 6}, 2);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].char_count, 2);
    EXPECT_EQ(steps[0].wheel, 2.0f);
    EXPECT_TRUE(steps[1].click);
    EXPECT_EQ(steps[1].pointer.x, 300.0f);
    EXPECT_TRUE(steps[2].backspace && steps[3].backspace);
    EXPECT_EQ(steps[3].pointer.x, 5.0f);

    const std::vector<FormInput> idle = form_inputs_of(FrameInput{}, Vector2{7, 8}, 0);
    ASSERT_EQ(idle.size(), 1u);  // a frame without input still lays the form out
    EXPECT_EQ(idle[0].pointer.y, 8.0f);
}
