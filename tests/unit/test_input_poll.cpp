#include "input_poll.h"

#include <SDL2/SDL.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> events;

void record_key(void*, int key, int, int action, int mods) {
    events.push_back("key " + std::to_string(key) + " " + std::to_string(action) + " " + std::to_string(mods));
}
void record_char(void*, unsigned int c) { events.push_back("char " + std::to_string(c)); }
void record_button(void*, int button, int action, int) {
    events.push_back("button " + std::to_string(button) + " " + std::to_string(action));
}
void record_scroll(void*, double, double y) { events.push_back("scroll " + std::to_string(y)); }

constexpr InputHandlers RECORDERS = {record_key, record_char, record_button, record_scroll};

// What SDL's queue holds after a hand or a tool pressed something.
SDL_Event key_event(Uint32 type, SDL_Scancode scancode, Uint16 mods = 0, bool repeat = false) {
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mods;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event button_event(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e = {};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event text_event(const char* utf8) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

void tap(SDL_Scancode scancode, Uint16 mods = 0) {
    input_poll_record(key_event(SDL_KEYDOWN, scancode, mods));
    input_poll_record(key_event(SDL_KEYUP, scancode, mods));
}

class InputBridge : public testing::Test {
protected:
    void SetUp() override {
        input_poll_discard();
        events.clear();
    }
    void TearDown() override { input_poll_discard(); }
};

}  // namespace

TEST_F(InputBridge, APressAndReleaseInOneFrameIsOnePressAndOneReleaseInOrder) {
    tap(SDL_SCANCODE_TAB);
    input_poll_record(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 120, 80));
    input_poll_record(button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 121, 80));
    const FrameInput frame = input_poll_take();
    ASSERT_EQ(frame.events.size(), 4u);
    EXPECT_EQ(frame.events[0].kind, InputKind::KeyPress);
    EXPECT_EQ(frame.events[0].code, KEY_TAB);
    EXPECT_EQ(frame.events[1].kind, InputKind::KeyRelease);
    EXPECT_EQ(frame.events[2].kind, InputKind::ButtonPress);
    EXPECT_EQ(frame.events[2].x, 120.0f);  // the click is where the press was
    EXPECT_EQ(frame.events[3].kind, InputKind::ButtonRelease);
    EXPECT_TRUE(input_poll_take().events.empty());  // handed out once

    input_dispatch(frame, RECORDERS);
    EXPECT_EQ(events, (std::vector<std::string>{"key 258 1 0", "button 0 1", "button 0 0"}));
}

TEST_F(InputBridge, TwoTapsInOneFrameAreTwoPressesAndAHeldKeyIsOne) {
    tap(SDL_SCANCODE_RIGHT);
    tap(SDL_SCANCODE_RIGHT);
    input_poll_record(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE));
    for (int i = 0; i < 5; i++) input_poll_record(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, 0, true));
    input_dispatch(input_poll_take(), RECORDERS);
    EXPECT_EQ(events, (std::vector<std::string>{"key 262 1 0", "key 262 1 0", "key 259 1 0"}));
}

TEST_F(InputBridge, KeysCharactersAndButtonsKeepTheirArrivalOrderWithModifiers) {
    input_poll_record(text_event("a"));
    tap(SDL_SCANCODE_TAB, KMOD_LSHIFT);
    input_poll_record(text_event("\xc3\xb1z"));  // two characters in one text event
    input_poll_record(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, 0));
    tap(SDL_SCANCODE_F2);
    input_poll_record(button_event(SDL_MOUSEBUTTONDOWN, 9, 0, 0));  // a button the game has no use for
    input_poll_record(key_event(SDL_KEYDOWN, SDL_SCANCODE_AC_BACK));
    input_dispatch(input_poll_take(), RECORDERS);
    EXPECT_EQ(events, (std::vector<std::string>{"char 97", "key 258 1 1", "char 241", "char 122", "button 2 1",
                                                "key 291 1 0"}));
}

TEST_F(InputBridge, KeysAreNamedByTheirPlaceOnTheKeyboard) {
    struct Case {
        SDL_Scancode scancode;
        int key;
    } cases[] = {
        {SDL_SCANCODE_A, KEY_A},         {SDL_SCANCODE_Z, KEY_Z},       {SDL_SCANCODE_1, KEY_ONE},
        {SDL_SCANCODE_0, KEY_ZERO},      {SDL_SCANCODE_F12, KEY_F12},   {SDL_SCANCODE_RETURN, KEY_ENTER},
        {SDL_SCANCODE_ESCAPE, KEY_ESCAPE}, {SDL_SCANCODE_SLASH, KEY_SLASH}, {SDL_SCANCODE_UP, KEY_UP},
        {SDL_SCANCODE_KP_ENTER, KEY_KP_ENTER}, {SDL_SCANCODE_KP_9, KEY_KP_9}, {SDL_SCANCODE_RSHIFT, KEY_RIGHT_SHIFT},
    };
    for (const Case& c : cases) {
        input_poll_record(key_event(SDL_KEYDOWN, c.scancode));
        const FrameInput frame = input_poll_take();
        ASSERT_EQ(frame.events.size(), 1u) << c.scancode;
        EXPECT_EQ(frame.events[0].code, c.key) << c.scancode;
    }
}

TEST_F(InputBridge, NoWheelMotionNoScrollButNanCounts) {
    input_dispatch(FrameInput{}, RECORDERS);
    EXPECT_TRUE(events.empty());
    FrameInput nan_wheel = {};
    nan_wheel.wheel = std::nanf("");
    input_dispatch(nan_wheel, RECORDERS);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(InputBridge, EmptyHandlersDropEvents) {
    InputHandlers keys_and_buttons_unheard = RECORDERS;
    keys_and_buttons_unheard.mouse_button = nullptr;
    keys_and_buttons_unheard.key = nullptr;
    tap(SDL_SCANCODE_A);
    input_poll_record(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0));
    input_dispatch(input_poll_take(), keys_and_buttons_unheard);
    EXPECT_TRUE(events.empty());
}

TEST(KeyRepeat, AHeldKeyRepeatsAfterADelayAtItsRate) {
    KeyRepeat r = {};
    EXPECT_EQ(key_repeat_step(&r, true, true, 10.0), 0);
    EXPECT_EQ(key_repeat_step(&r, false, true, 10.39), 0);
    EXPECT_EQ(key_repeat_step(&r, false, true, 10.41), 1);
    // 1.5 s after the press: the press and 28 repeats.
    EXPECT_EQ(key_repeat_step(&r, false, true, 11.5), 27);
    EXPECT_EQ(key_repeat_step(&r, false, false, 11.6), 0);  // let go
    EXPECT_EQ(key_repeat_step(&r, false, true, 13.0), 0);   // down again without a press: no repeat

    KeyRepeat tapped = {};
    EXPECT_EQ(key_repeat_step(&tapped, true, false, 1.0), 0);  // pressed and let go within the frame
    EXPECT_EQ(key_repeat_step(&tapped, false, false, 2.0), 0);
}

TEST(ActionTable, TheGamesKeysAreTheDefaultsAndEachKeyDoesOneThing) {
    struct Case {
        Action action;
        int key;
    } cases[] = {{Action::Forward, KEY_W}, {Action::Jump, KEY_SPACE},   {Action::Fly, KEY_TAB},
                 {Action::Camera, KEY_F5}, {Action::Inventory, KEY_E}, {Action::TurnLeft, KEY_LEFT},
                 {Action::Hotbar1, KEY_ONE}, {Action::Hotbar9, KEY_NINE}, {Action::NextInset, KEY_P}};
    for (const Case& c : cases) {
        EXPECT_EQ(action_key(c.action), c.key);
        EXPECT_EQ(key_action(c.key), c.action);
    }
    EXPECT_EQ(key_action(KEY_Q), Action::None);
    EXPECT_EQ(action_key(Action::None), KEY_NULL);
    for (int a = 0; a < static_cast<int>(Action::None); a++) {
        EXPECT_EQ(key_action(action_key(static_cast<Action>(a))), static_cast<Action>(a)) << a;
    }

    FrameInput frame = {};
    frame.keys_down[KEY_W] = true;
    EXPECT_TRUE(action_held(frame, Action::Forward));
    EXPECT_FALSE(action_held(frame, Action::Back));
    EXPECT_FALSE(frame.key_down(-1));
    EXPECT_FALSE(frame.key_down(INPUT_KEY_SLOTS));
}

TEST(SkipRequest, AnyKeyButF11AButtonOrATouchSkips) {
    struct Case {
        const char* what;
        std::vector<InputEvent> events;
        int touches;
        bool skips;
    };
    const Case cases[] = {
        {"nothing", {}, 0, false},
        {"F11 alone", {{InputKind::KeyPress, KEY_F11, 0, 0, 0}}, 0, false},
        {"a release", {{InputKind::KeyRelease, KEY_SPACE, 0, 0, 0}}, 0, false},
        {"a character", {{InputKind::Character, 'a', 0, 0, 0}}, 0, false},
        {"space", {{InputKind::KeyPress, KEY_SPACE, 0, 0, 0}}, 0, true},
        {"escape", {{InputKind::KeyPress, KEY_ESCAPE, 0, 0, 0}}, 0, true},
        {"F11 then a key", {{InputKind::KeyPress, KEY_F11, 0, 0, 0}, {InputKind::KeyPress, KEY_A, 0, 0, 0}}, 0, true},
        {"a click", {{InputKind::ButtonPress, 0, 0, 10, 10}}, 0, true},
        {"a touch", {}, 1, true},
    };
    for (const Case& c : cases) {
        FrameInput input{};
        input.events = c.events;
        input.touch_count = c.touches;
        EXPECT_EQ(input_skip_requested(input), c.skips) << c.what;
    }
}

TEST(HeldKeys, KeysHeldWhenTheFocusWentStayReleasedUntilPressedAgain) {
    std::bitset<INPUT_KEY_SLOTS> stale, device;
    device.set(KEY_W);
    EXPECT_TRUE(input_held_keys(device, true, {}, &stale)[KEY_W]);
    // Without the focus nothing is held, whatever the device says.
    device.set(KEY_D);
    EXPECT_TRUE(input_held_keys(device, false, {}, &stale).none());
    // The focus is back, but the device never saw W and D go up: they stay
    // released until the player presses them again.
    EXPECT_TRUE(input_held_keys(device, true, {}, &stale).none());
    const std::vector<InputEvent> press_w = {{InputKind::KeyPress, KEY_W, 0, 0, 0}};
    std::bitset<INPUT_KEY_SLOTS> held = input_held_keys(device, true, press_w, &stale);
    EXPECT_TRUE(held[KEY_W]);
    EXPECT_FALSE(held[KEY_D]);
    // A key the device reports up is a fresh key again when next held.
    device.reset(KEY_D);
    input_held_keys(device, true, {}, &stale);
    device.set(KEY_D);
    EXPECT_TRUE(input_held_keys(device, true, {}, &stale)[KEY_D]);
}
