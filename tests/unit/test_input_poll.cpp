/*
 * Tests the input bridge. SDL events go in through input_poll_record, input_poll_take hands the
 * queued frame out once as a FrameInput of events in arrival order, and input_dispatch replays
 * that frame through an InputHandlers table of callbacks. Further tests cover key repeat timing,
 * the action and key tables, the skip request, keys that stay released after focus loss, and the
 * gamepad mapping that pad_frame does with its PadMemory. The recorders append each callback as
 * text to one shared vector, so a test compares a single list of strings. The queue and the pad
 * bindings are shared between tests, which is why the fixtures clear and restore them.
 */
#include "input_poll.h"

#include <SDL2/SDL.h>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Filled by every recorder; InputBridge::SetUp clears it, so each fixture test starts from an
// empty list.
std::vector<std::string> events;

// Writes key, action and mods but not the scancode argument, so expectations read "key <code>
// <action> <mods>" with 1 for a press.
void record_key(void*, int key, int, int action, int mods) {
    events.push_back("key " + std::to_string(key) + " " + std::to_string(action) + " " + std::to_string(mods));
}
void record_char(void*, unsigned int c) { events.push_back("char " + std::to_string(c)); }
void record_button(void*, int button, int action, int) {
    events.push_back("button " + std::to_string(button) + " " + std::to_string(action));
}
// Keeps only the vertical wheel amount; the horizontal one is ignored.
void record_scroll(void*, double, double y) { events.push_back("scroll " + std::to_string(y)); }

// Every slot is filled, so any event the bridge dispatches leaves a trace; tests copy this table
// and null out slots to check dropping.
constexpr InputHandlers RECORDERS = {record_key, record_char, record_button, record_scroll};

// What SDL's queue holds after a hand or a tool pressed something.
SDL_Event key_event(Uint32 type, SDL_Scancode scancode, Uint16 mods = 0, bool repeat = false) {
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mods;
    // SDL marks auto-repeated key-downs with a nonzero repeat field, which the held-key test
    // relies on.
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
    // Copies at most one byte less than the buffer, and the zeroed event keeps the last byte as
    // the terminator.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// A press and its release queued back to back, as when both land in one frame.
void tap(SDL_Scancode scancode, Uint16 mods = 0) {
    input_poll_record(key_event(SDL_KEYDOWN, scancode, mods));
    input_poll_record(key_event(SDL_KEYUP, scancode, mods));
}

class InputBridge : public testing::Test {
protected:
    // The queue is global, so leftovers from an earlier test are dropped before and after each
    // one.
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
    // The frame is kept by value; the second take at the end must then find the queue emptied.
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
    // Dispatch passes the key press and both button events but no key release, so four events give
    // three callbacks. The left button arrives as button 0, with action 1 for press and 0 for
    // release.
    EXPECT_EQ(events, (std::vector<std::string>{"key 258 1 0", "button 0 1", "button 0 0"}));
}

TEST_F(InputBridge, TwoTapsInOneFrameAreTwoPressesAndAHeldKeyIsOne) {
    tap(SDL_SCANCODE_RIGHT);
    tap(SDL_SCANCODE_RIGHT);
    input_poll_record(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE));
    // Auto-repeat downs add nothing: the held Backspace counts as one press however many repeats
    // SDL queues.
    for (int i = 0; i < 5; i++) input_poll_record(key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, 0, true));
    input_dispatch(input_poll_take(), RECORDERS);
    // Two taps give two presses of the same key; their releases are not dispatched.
    EXPECT_EQ(events, (std::vector<std::string>{"key 262 1 0", "key 262 1 0", "key 259 1 0"}));
}

TEST_F(InputBridge, KeysCharactersAndButtonsKeepTheirArrivalOrderWithModifiers) {
    input_poll_record(text_event("a"));
    tap(SDL_SCANCODE_TAB, KMOD_LSHIFT);
    input_poll_record(text_event("\xc3\xb1z"));  // two characters in one text event
    input_poll_record(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, 0));
    tap(SDL_SCANCODE_F2);
    input_poll_record(button_event(SDL_MOUSEBUTTONDOWN, 9, 0, 0));  // a button the game has no use for
    // Like button 9, this key leaves no trace in the expected list.
    input_poll_record(key_event(SDL_KEYDOWN, SDL_SCANCODE_AC_BACK));
    input_dispatch(input_poll_take(), RECORDERS);
    // Text, keys and buttons interleave in queue order. Left shift shows as mods 1 and the middle
    // button as button 2, and the second text event yields one char call per character, 241 then
    // 122.
    EXPECT_EQ(events, (std::vector<std::string>{"char 97", "key 258 1 1", "char 241", "char 122", "button 2 1",
                                                "key 291 1 0"}));
}

// Keys are looked up by scancode, the key's physical position, so the codes follow that position
// whatever layout is active.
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
        // Each key is recorded and taken on its own, so any count but one means the down was
        // dropped or doubled.
        const FrameInput frame = input_poll_take();
        ASSERT_EQ(frame.events.size(), 1u) << c.scancode;
        EXPECT_EQ(frame.events[0].code, c.key) << c.scancode;
    }
}

TEST_F(InputBridge, NoWheelMotionNoScrollButNanCounts) {
    // An empty frame has wheel 0 and makes no scroll call.
    input_dispatch(FrameInput{}, RECORDERS);
    EXPECT_TRUE(events.empty());
    FrameInput nan_wheel = {};
    // NaN is not equal to zero, so it counts as wheel motion and reaches the scroll handler once.
    nan_wheel.wheel = std::nanf("");
    input_dispatch(nan_wheel, RECORDERS);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(InputBridge, EmptyHandlersDropEvents) {
    // A copy of the full table with the key and button slots emptied; a null slot means that kind
    // of event is skipped, not called.
    InputHandlers keys_and_buttons_unheard = RECORDERS;
    keys_and_buttons_unheard.mouse_button = nullptr;
    keys_and_buttons_unheard.key = nullptr;
    tap(SDL_SCANCODE_A);
    input_poll_record(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0));
    input_dispatch(input_poll_take(), keys_and_buttons_unheard);
    // The char and scroll slots stay set, but a tap and a click feed them nothing, so the list
    // must stay empty.
    EXPECT_TRUE(events.empty());
}

TEST(KeyRepeat, AHeldKeyRepeatsAfterADelayAtItsRate) {
    // key_repeat_step takes the state, whether the key was pressed this frame, whether it is down
    // and the time in seconds. It returns the repeats due since the previous call, so 1 and then
    // 27 make the 28 repeats.
    KeyRepeat r = {};
    // The press itself returns 0; repeats come only after the delay.
    EXPECT_EQ(key_repeat_step(&r, true, true, 10.0), 0);
    EXPECT_EQ(key_repeat_step(&r, false, true, 10.39), 0);
    // The first repeat falls between 0.39 and 0.41 s after the press.
    EXPECT_EQ(key_repeat_step(&r, false, true, 10.41), 1);
    // 1.5 s after the press: the press and 28 repeats.
    EXPECT_EQ(key_repeat_step(&r, false, true, 11.5), 27);
    EXPECT_EQ(key_repeat_step(&r, false, false, 11.6), 0);  // let go
    EXPECT_EQ(key_repeat_step(&r, false, true, 13.0), 0);   // down again without a press: no repeat

    KeyRepeat tapped = {};
    EXPECT_EQ(key_repeat_step(&tapped, true, false, 1.0), 0);  // pressed and let go within the frame
    // Pressed but already up within the frame arms nothing, so a second later no repeat is due.
    EXPECT_EQ(key_repeat_step(&tapped, false, false, 2.0), 0);
}

TEST(ActionTable, TheGamesKeysAreTheDefaultsAndEachKeyDoesOneThing) {
    struct Case {
        Action action;
        int key;
    } cases[] = {{Action::Forward, KEY_W}, {Action::Jump, KEY_SPACE},   {Action::Fly, KEY_TAB},
                 {Action::Camera, KEY_F5}, {Action::Inventory, KEY_E}, {Action::TurnLeft, KEY_LEFT},
                 {Action::Hotbar1, KEY_ONE}, {Action::Hotbar9, KEY_NINE}, {Action::NextInset, KEY_P}};
    // action_key and key_action are inverses over the default bindings; an unbound key gives
    // Action::None and None gives KEY_NULL.
    for (const Case& c : cases) {
        EXPECT_EQ(action_key(c.action), c.key);
        EXPECT_EQ(key_action(c.key), c.action);
    }
    EXPECT_EQ(key_action(KEY_Q), Action::None);
    EXPECT_EQ(action_key(Action::None), KEY_NULL);
    // Runs over every action below None, so the round trip covers all of them only while None is
    // the last enumerator.
    for (int a = 0; a < static_cast<int>(Action::None); a++) {
        EXPECT_EQ(key_action(action_key(static_cast<Action>(a))), static_cast<Action>(a)) << a;
    }

    FrameInput frame = {};
    frame.keys_down[KEY_W] = true;
    EXPECT_TRUE(action_held(frame, Action::Forward));
    EXPECT_FALSE(action_held(frame, Action::Back));
    // key_down checks its index: -1 and INPUT_KEY_SLOTS, one past the last slot, read as up.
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
    // A skip needs a key press other than F11, a button press or at least one touch. Releases and
    // characters never skip, and an F11 before another key does not cancel that key.
    for (const Case& c : cases) {
        FrameInput input{};
        input.events = c.events;
        input.touch_count = c.touches;
        EXPECT_EQ(input_skip_requested(input), c.skips) << c.what;
    }
}

TEST(HeldKeys, KeysHeldWhenTheFocusWentStayReleasedUntilPressedAgain) {
    // stale holds the keys that were down when focus was lost and carries that state from one call
    // to the next.
    std::bitset<INPUT_KEY_SLOTS> stale, device;
    device.set(KEY_W);
    EXPECT_TRUE(input_held_keys(device, true, {}, &stale)[KEY_W]);
    // Without the focus nothing is held, whatever the device says.
    device.set(KEY_D);
    // This call also marks W and D stale, which the next focused call shows.
    EXPECT_TRUE(input_held_keys(device, false, {}, &stale).none());
    // The focus is back, but the device never saw W and D go up: they stay
    // released until the player presses them again.
    EXPECT_TRUE(input_held_keys(device, true, {}, &stale).none());
    const std::vector<InputEvent> press_w = {{InputKind::KeyPress, KEY_W, 0, 0, 0}};
    // The press event clears W from stale, while D, held since before, stays released.
    std::bitset<INPUT_KEY_SLOTS> held = input_held_keys(device, true, press_w, &stale);
    EXPECT_TRUE(held[KEY_W]);
    EXPECT_FALSE(held[KEY_D]);
    // A key the device reports up is a fresh key again when next held.
    device.reset(KEY_D);
    // The device reporting D up drops it from stale, so its next down counts at once without a
    // press event.
    input_held_keys(device, true, {}, &stale);
    device.set(KEY_D);
    EXPECT_TRUE(input_held_keys(device, true, {}, &stale)[KEY_D]);
}

namespace {

// Axes 0 to 3 take left x, left y, right x and right y. Marked connected with a name so pad_frame
// sees a present pad.
PadDevice pad_device(float lx = 0, float ly = 0, float rx = 0, float ry = 0) {
    PadDevice device;
    device.connected = true;
    device.name = "Mando";
    device.axes[0] = lx;
    device.axes[1] = ly;
    device.axes[2] = rx;
    device.axes[3] = ry;
    return device;
}

// One frame of the pad through the bridge's mapping, as the loop hands it on.
FrameInput pad_input(const PadDevice& device, PadMemory* memory, std::vector<InputEvent> events = {},
                     bool focused = true, float dead_zone = 0.15f) {
    FrameInput input = {};
    input.events = std::move(events);
    // pad_frame appends its own events, such as the connection and stick flicks, after the ones
    // passed in, and it updates memory. Calls that share a PadMemory must therefore run in frame
    // order.
    input.pad = pad_frame(device, focused, dead_zone, &input.events, memory);
    return input;
}

InputEvent pad_press(int button) { return {InputKind::PadPress, button, 0, 0, 0}; }

class Pad : public testing::Test {
protected:
    // pad_set_buttons changes a binding table shared by all tests, so each Pad test restores the
    // defaults.
    void TearDown() override { pad_set_buttons(pad_default_buttons()); }
};

}  // namespace

TEST_F(Pad, SticksReadNothingWithinTheDeadZoneAndGrowFromItsEdge) {
    // Past the dead zone the length is rescaled from its edge: 0.575 becomes (0.575 - 0.15) / 0.85
    // = 0.5. Lengths under 0.15 read 0, and the corner's length of about 1.27 is capped at 1,
    // giving 0.7071 on each axis.
    struct Case {
        const char* why;
        PadDevice device;
        float dead_zone;
        Vector2 walk, look;
    } cases[] = {
        {"resting a little off centre", pad_device(0.1f, -0.08f, -0.12f, 0.0f), 0.15f, {0, 0}, {0, 0}},
        {"half past the edge", pad_device(0, -0.575f), 0.15f, {0, -0.5f}, {0, 0}},
        {"all the way", pad_device(1, 0, 0, 1), 0.15f, {1, 0}, {0, 1}},
        {"a corner is no faster than a side", pad_device(0.9f, 0.9f), 0.15f, {0.70710677f, 0.70710677f}, {0, 0}},
        {"no dead zone reads the stick as it is", pad_device(0.1f, -0.08f, 0, 0.3f), 0.0f, {0.1f, -0.08f}, {0, 0.3f}},
    };
    for (const Case& c : cases) {
        // A fresh memory for each case, so no state from the previous stick carries over.
        PadMemory memory;
        const PadFrame frame = pad_input(c.device, &memory, {}, true, c.dead_zone).pad;
        EXPECT_NEAR(frame.walk.x, c.walk.x, 1e-5) << c.why;
        EXPECT_NEAR(frame.walk.y, c.walk.y, 1e-5) << c.why;
        EXPECT_NEAR(frame.look.x, c.look.x, 1e-5) << c.why;
        EXPECT_NEAR(frame.look.y, c.look.y, 1e-5) << c.why;
    }
}

TEST_F(Pad, EveryButtonDoesItsActionAndTheKeyActionsAreHeldAsTheirKeys) {
    struct Case {
        int button;
        PadAction action;
        Action held_as;
    } cases[] = {
        {GAMEPAD_BUTTON_RIGHT_FACE_DOWN, PadAction::Jump, Action::Jump},
        {GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, PadAction::Fly, Action::Fly},
        {GAMEPAD_BUTTON_RIGHT_FACE_LEFT, PadAction::Inventory, Action::Inventory},
        {GAMEPAD_BUTTON_LEFT_TRIGGER_1, PadAction::HotbarPrevious, Action::HotbarPrevious},
        {GAMEPAD_BUTTON_RIGHT_TRIGGER_1, PadAction::HotbarNext, Action::None},
        {GAMEPAD_BUTTON_MIDDLE_RIGHT, PadAction::Menu, Action::None},
        {GAMEPAD_BUTTON_MIDDLE_LEFT, PadAction::PlayerList, Action::PlayerList},
        {GAMEPAD_BUTTON_RIGHT_FACE_UP, PadAction::None, Action::None},
        {GAMEPAD_BUTTON_LEFT_FACE_UP, PadAction::None, Action::None},
    };
    for (const Case& c : cases) {
        PadMemory memory;
        PadDevice held = pad_device();
        // The device holds the button and the press event arrives in the same frame, as when it is
        // first pushed.
        held.down.set(c.button);
        const FrameInput input = pad_input(held, &memory, {pad_press(c.button)});
        const std::vector<PadAction> expected =
            c.action == PadAction::None ? std::vector<PadAction>{} : std::vector<PadAction>{c.action};
        EXPECT_EQ(pad_presses(input), expected) << pad_button_name(c.button);
        // HotbarNext and Menu have no held action and are checked only as presses; the two unbound
        // face buttons give no press at all.
        if (c.held_as != Action::None) EXPECT_TRUE(action_held(input, c.held_as)) << pad_button_name(c.button);
        EXPECT_FALSE(action_held(input, Action::Forward));
    }
    // A press and release between two frames holds the button for its frame.
    PadMemory memory;
    // A press event alone, with the device already showing the button up, still holds Jump for
    // that frame; the next frame with neither does not.
    EXPECT_TRUE(action_held(pad_input(pad_device(), &memory, {pad_press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN)}), Action::Jump));
    EXPECT_FALSE(action_held(pad_input(pad_device(), &memory), Action::Jump));
    // Rebound, the button's old action goes with it.
    PadButtons rebound = pad_default_buttons();
    // PadButtons is indexed by PadAction and holds a button, so moving Jump to the top face button
    // unbinds the bottom one.
    rebound[static_cast<size_t>(PadAction::Jump)] = GAMEPAD_BUTTON_RIGHT_FACE_UP;
    pad_set_buttons(rebound);
    EXPECT_TRUE(pad_presses(pad_input(pad_device(), &memory, {pad_press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN)})).empty());
    EXPECT_EQ(pad_presses(pad_input(pad_device(), &memory, {pad_press(GAMEPAD_BUTTON_RIGHT_FACE_UP)})),
              std::vector<PadAction>{PadAction::Jump});
}

TEST_F(Pad, APadRemovedWhileHeldLetsGoAndItsButtonsStayReleasedUntilPressedAgain) {
    PadMemory memory;
    // The left stick pushed fully along y gives the flick event, and the right stick pushed fully
    // along x turns the look.
    PadDevice pad = pad_device(0, -1, 1, 0);
    pad.down.set(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    FrameInput input = pad_input(pad, &memory, {pad_press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN)});
    ASSERT_EQ(input.events.size(), 3u);  // the press, the pad's coming, the stick's flick
    EXPECT_EQ(input.events[1].kind, InputKind::PadConnected);
    EXPECT_STREQ(input.pad.name, "Mando");
    ASSERT_TRUE(action_held(input, Action::Jump));

    // Pulled out: the device reports nothing held any more.
    input = pad_input(PadDevice{}, &memory);
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].kind, InputKind::PadDisconnected);
    EXPECT_FALSE(input.pad.connected);
    EXPECT_FALSE(action_held(input, Action::Jump));
    EXPECT_EQ(input.pad.walk.y, 0.0f);
    EXPECT_EQ(input.pad.look.x, 0.0f);

    // Plugged in again, the window library still holds the button it never saw released.
    input = pad_input(pad, &memory);
    EXPECT_EQ(input.events[0].kind, InputKind::PadConnected);
    EXPECT_FALSE(action_held(input, Action::Jump));
    EXPECT_FALSE(action_held(pad_input(pad, &memory), Action::Jump));
    EXPECT_TRUE(action_held(pad_input(pad, &memory, {pad_press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN)}), Action::Jump));

    // A window without the focus holds nothing, and the pad does not go.
    input = pad_input(pad, &memory, {}, false);
    EXPECT_TRUE(input.events.empty());
    EXPECT_FALSE(action_held(input, Action::Jump));
    EXPECT_EQ(input.pad.walk.y, 0.0f);
    // Jump was held when focus went, so back in focus it stays released until pressed again.
    EXPECT_FALSE(action_held(pad_input(pad, &memory), Action::Jump));
}

TEST_F(Pad, TheDpadOrAFlickOfTheStickMovesAMenuAndAAndBAreEnterAndEscape) {
    PadMemory memory;
    // The first frame takes the connection event, so the later frames hold only stick events.
    pad_input(pad_device(), &memory);
    // Each flick past half way is one press; held there, no more.
    FrameInput flicked = pad_input(pad_device(0, 0.8f), &memory);
    ASSERT_EQ(flicked.events.size(), 1u);
    EXPECT_EQ(flicked.events[0].code, GAMEPAD_BUTTON_LEFT_FACE_DOWN);
    EXPECT_TRUE(pad_presses(flicked).empty());  // no game action for the stick's presses
    EXPECT_TRUE(pad_input(pad_device(0, 0.9f), &memory).events.empty());
    // Back at centre re-arms the flick for the next push.
    pad_input(pad_device(), &memory);

    PadDevice held = pad_device(-0.9f, 0);
    held.down.set(GAMEPAD_BUTTON_RIGHT_FACE_DOWN);
    FrameInput menu = pad_input(held, &memory,
                                {pad_press(GAMEPAD_BUTTON_LEFT_FACE_UP), pad_press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN),
                                 pad_press(GAMEPAD_BUTTON_RIGHT_FACE_RIGHT), pad_press(GAMEPAD_BUTTON_MIDDLE_RIGHT),
                                 pad_press(GAMEPAD_BUTTON_RIGHT_FACE_LEFT),
                                 {InputKind::PadRelease, GAMEPAD_BUTTON_LEFT_FACE_UP, 0, 0, 0}});
    // The frame is rewritten to key presses only: left-face up becomes KEY_UP, the bottom face
    // button Enter, the right face button and the middle right button Escape, and the leftward
    // flick that pad_frame appended last becomes KEY_LEFT. The RIGHT_FACE_LEFT press and the
    // release are removed.
    input_pad_as_menu_keys(&menu);
    std::vector<int> keys;
    for (const InputEvent& e : menu.events) {
        EXPECT_EQ(e.kind, InputKind::KeyPress);
        keys.push_back(e.code);
    }
    EXPECT_EQ(keys, (std::vector<int>{KEY_UP, KEY_ENTER, KEY_ESCAPE, KEY_ESCAPE, KEY_LEFT}));
    // The menu took the pad: the game under it neither jumps nor walks.
    EXPECT_FALSE(action_held(menu, Action::Jump));
    EXPECT_EQ(menu.pad.walk.x, 0.0f);
    // The rewrite also clears the pad's held buttons and sticks but keeps it connected.
    EXPECT_TRUE(menu.pad.connected);
}

TEST(PadNames, ButtonsAndActionsGoBothWaysByName) {
    for (int button = 0; button < PAD_BUTTON_SLOTS; button++) {
        // Buttons without a name give null and are skipped; every named one must map back to its
        // own index.
        if (const char* name = pad_button_name(button)) EXPECT_EQ(pad_button_named(name), button) << name;
    }
    // Unknown names give -1 for buttons and PadAction::None for actions, which includes a keyboard
    // action name.
    EXPECT_EQ(pad_button_named("lt"), -1);
    for (size_t a = 0; a < PAD_ACTION_COUNT; a++) {
        EXPECT_EQ(pad_action_named(pad_action_name(static_cast<PadAction>(a))), static_cast<PadAction>(a));
    }
    EXPECT_EQ(pad_action_named("forward"), PadAction::None);
}
