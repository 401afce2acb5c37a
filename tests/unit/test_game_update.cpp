/*
 * Drives the input handlers (on_key, on_char, on_scroll, on_mouse_button), mouse look and
 * movement_step through one fixture, and checks their effect on view flags, the chat line, session
 * requests, inventory selection and the player's state. Some state outlives a test: the wheel
 * accumulator, key bindings, cursor capture and vertical speed are held between calls, so SetUp
 * settles them and a test that rebinds keys restores the defaults. Typing is modelled as a key
 * press followed by its character, the order a keyboard delivers them. Movement tests step fixed
 * frame times and compare positions with hand-worked speeds.
 */
#include "cursor.h"
#include "game_state.h"
#include "game_update.h"
#include "input_poll.h"
#include "movement.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <raylib.h>
#include <string>

namespace {

class Input : public testing::Test {
protected:
    // The cursor starts captured with the virtual pointer at 512, 384, so the zero-motion look
    // frame and the wheel cancel below act on a known pointer. Each test then gets a fresh model
    // with one player at x 0, y 50, z 0, yaw and pitch 0, and no vertical speed.
    void SetUp() override {
        // Settle the wheel and the mouse look of earlier tests first.
        g_compat_cursor_disabled = 1;
        g_compat_virtual_x = 512;
        g_compat_virtual_y = 384;
        input_mouse_look(MouseFrame{}, &g->world.players[0].state);
        // Scrolling by minus the current accumulator brings it back to zero, so a partial step
        // left by an earlier test cannot add to this test's wheel events.
        on_scroll(g, 0, -input_wheel_accumulator());
        model = GameModel{};
        g->world.player_count = 1;
        g->world.players[0].state = PlayerState{0, 50, 0, 0, 0, 0};
        movement_set_vertical_speed(0);
    }
    // raylib's letter and digit key codes equal their uppercase ASCII characters, so tests also
    // pass 'E', 'R' or '9' directly.
    static void key(int k) { on_key(g, k, 0, 1, 0); }
    // As a keyboard types: each character's key press, then the character.
    static void type(const std::string& text) {
        // Characters that key_of does not map, such as '.', '`' or uppercase letters, arrive as
        // characters only.
        for (unsigned char c : text) {
            if (const int k = key_of(c)) key(k);
            on_char(g, c);
        }
    }
    // raylib key codes run in order from KEY_A and from KEY_ZERO, so an offset gives the key; 0
    // means no key.
    static int key_of(unsigned char c) {
        if (c >= 'a' && c <= 'z') return KEY_A + (c - 'a');
        if (c >= '0' && c <= '9') return KEY_ZERO + (c - '0');
        if (c == '/') return KEY_SLASH;
        if (c == ' ') return KEY_SPACE;
        return 0;
    }
    static PlayerState& me() { return g->world.players[0].state; }
};

}  // namespace

// Each case clears the line, presses the key, then sends that key's character. T, slash and
// backquote open the line and X does not; the buffer shows what each opener leaves in it.
TEST_F(Input, TheChatAndCommandKeysAndTheBackQuoteStartALine) {
    struct Case {
        int key;
        unsigned int c;
        int opens;
        const char* text;
    } cases[] = {{KEY_T, 't', 1, ""}, {KEY_SLASH, '/', 1, "/"}, {KEY_GRAVE, '`', 1, "`"}, {KEY_X, 'x', 0, ""}};
    for (const Case& c : cases) {
        g->view.chat_open = 0;
        g->view.chat_buffer[0] = '\0';
        key(c.key);
        on_char(g, c.c);  // the opening key's own character is not typed
        EXPECT_EQ(g->view.chat_open, c.opens) << c.c;
        EXPECT_STREQ(g->view.chat_buffer, c.text) << c.c;
    }
    // Bound elsewhere, the chat key is Y, and T types nothing.
    ActionKeys keys = action_default_keys();
    // With Chat rebound to Y, T is an ordinary key, so typing 't' leaves the line shut; in 'yes'
    // the Y press opens it and its own 'y' is swallowed, leaving 'es'.
    keys[static_cast<size_t>(Action::Chat)] = KEY_Y;
    action_set_keys(keys);
    g->view.chat_open = 0;
    type("t");
    EXPECT_EQ(g->view.chat_open, 0);
    type("yes");
    EXPECT_STREQ(g->view.chat_buffer, "es");
    // Bindings persist past this test, so the defaults go back for later ones.
    action_set_keys(action_default_keys());
}

// T opens the line, then 256 'a's fill it and the cap keeps 255.
TEST_F(Input, TheChatLineKeepsAtMost255PrintableAsciiCharacters) {
    type("t");
    type(std::string(256, 'a'));
    EXPECT_EQ(std::strlen(g->view.chat_buffer), 255u);
    // Backspace frees one place, which 0xE9 (outside ASCII) and 31 (a control character) do not
    // take, so 'b' lands at index 254 and the length is 255 again.
    key(KEY_BACKSPACE);
    on_char(g, 0xE9);  // é
    on_char(g, 31);
    type("b");
    EXPECT_EQ(std::strlen(g->view.chat_buffer), 255u);
    EXPECT_EQ(g->view.chat_buffer[254], 'b');
}

// Outside a line, Tab, the 5 key and F3 would toggle flying, pick hotbar slot 4 and show the frame
// rate; here none happens and later typing still reaches the buffer.
TEST_F(Input, KeysOtherThanLineKeysDoNothingWhileTyping) {
    type("t");
    key(KEY_TAB);
    key('1' + 4);
    key(KEY_F3);
    EXPECT_EQ(g->view.fly_mode, 0);
    EXPECT_EQ(g->view.hotbar_slot, 0);
    EXPECT_EQ(g->view.show_fps, 0);
    type("hi");
    EXPECT_STREQ(g->view.chat_buffer, "hi");
}

// Escape while typing closes the line and opens the menu but leaves the cursor captured; the next
// Escape releases the cursor and closes the menu, and a third opens the menu again.
TEST_F(Input, EscapeAbandonsTheLineAndTogglesTheMenu) {
    type("thello");
    key(KEY_ESCAPE);
    EXPECT_EQ(g->view.chat_open, 0);
    EXPECT_EQ(g->view.menu_open, 1);
    EXPECT_EQ(g_compat_cursor_disabled, 1);  // the line took this Escape
    key(KEY_ESCAPE);
    EXPECT_EQ(g_compat_cursor_disabled, 0);
    EXPECT_EQ(g->view.menu_open, 0);
    key(KEY_ESCAPE);
    EXPECT_EQ(g->view.menu_open, 1);
}

// A slash line that parses as /online sets the server address and port and raises new_server.
TEST_F(Input, EnterHandsASlashLineToTheCommandParserAndDiscardsASignLine) {
    type("/online 10.1.2.3 4000");
    key(KEY_ENTER);
    EXPECT_EQ(g->view.chat_open, 0);
    EXPECT_TRUE(input_take_requests().new_server);
    EXPECT_STREQ(g->session.server_addr, "10.1.2.3");
    EXPECT_EQ(g->session.server_port, 4000);

    // A line opened with the backquote is dropped on Enter even when it reads like a command: no
    // server change and nothing said.
    type("`/online 10.9.9.9");
    key(KEY_ENTER);
    EXPECT_EQ(g->view.chat_open, 0);
    const FrameRequests sign = input_take_requests();
    EXPECT_FALSE(sign.new_server);
    EXPECT_TRUE(sign.say.empty());

    // Chat, and a slash line that is no command, go to the game server as typed.
    type("thola");  // T opens the chat line
    key(KEY_ENTER);
    type("/dance");
    key(KEY_ENTER);
    // Requests collect in order across Enters until taken, so both lines come out together, 'hola'
    // without the T that opened its line.
    EXPECT_EQ(input_take_requests().say, (std::vector<std::string>{"hola", "/dance"}));
    EXPECT_TRUE(input_take_requests().say.empty());  // handed out once
}

// Tab, F5, F3 and F4 each flip one view flag from 0 to 1. A digit key picks slot digit minus one,
// so '9' gives 8 and '1' gives 0; R steps back from 0, wrapping to 8. F2 only posts a screenshot
// request.
TEST_F(Input, TogglesAndHotbarKeys) {
    key(KEY_TAB);
    key(KEY_F5);
    key(KEY_F3);
    key(KEY_F4);
    EXPECT_EQ(g->view.fly_mode, 1);
    EXPECT_EQ(g->view.third_person, 1);
    EXPECT_EQ(g->view.show_fps, 1);
    EXPECT_EQ(g->view.show_hitboxes, 1);
    key('9');
    EXPECT_EQ(g->view.hotbar_slot, 8);
    key('1');
    EXPECT_EQ(g->view.hotbar_slot, 0);
    key('R');
    EXPECT_EQ(g->view.hotbar_slot, 8);
    key(KEY_F2);
    EXPECT_TRUE(input_take_requests().screenshot);
}

// From slot 8, opening the backpack with E releases the cursor and steps the hotbar forward,
// wrapping to 0; closing it steps again to 1.
TEST_F(Input, BackpackReleasesAndCapturesTheCursorAndStepsTheHotbar) {
    g->view.hotbar_slot = 8;
    key('E');
    EXPECT_EQ(g->view.inventory_open, 1);
    EXPECT_EQ(g_compat_cursor_disabled, 0);
    EXPECT_EQ(g->view.hotbar_slot, 0);
    on_mouse_button(g, 0, 1, 0);  // a click captures, the backpack stays open
    EXPECT_EQ(g_compat_cursor_disabled, 1);
    EXPECT_EQ(g->view.inventory_open, 1);
    key('E');
    EXPECT_EQ(g->view.inventory_open, 0);
    EXPECT_EQ(g->view.hotbar_slot, 1);
}

// With one player both indices stay 0 whatever is pressed. With three, O once moves the view to 1,
// and P three times brings the inset round to 3 mod 3 = 0.
TEST_F(Input, ViewAndInsetKeysCycleModuloThePlayerCount) {
    key('O');
    key('P');
    EXPECT_EQ(g->view.view_player, 0);
    EXPECT_EQ(g->view.inset_player, 0);
    g->world.player_count = 3;
    key('O');
    key('P');
    key('P');
    key('P');
    EXPECT_EQ(g->view.view_player, 1);
    EXPECT_EQ(g->view.inset_player, 0);
}

// 0.05 alone does not step; another 0.06 makes 0.11, past the threshold, and the positive scroll
// moves the slot from 3 down to 2. A scroll of -50 moves only one slot, back to 3, and from 8 a
// negative scroll wraps to 0.
TEST_F(Input, TheWheelStepsOnceAfterPassingTheThreshold) {
    g->view.hotbar_slot = 3;
    on_scroll(g, 0, 0.05);
    EXPECT_EQ(g->view.hotbar_slot, 3);
    on_scroll(g, 0, 0.06);
    EXPECT_EQ(g->view.hotbar_slot, 2);
    on_scroll(g, 0, -50.0);
    EXPECT_EQ(g->view.hotbar_slot, 3);
    g->view.hotbar_slot = 8;
    on_scroll(g, 0, -0.2);
    EXPECT_EQ(g->view.hotbar_slot, 0);
}

// A fresh model has no qualifying slot, so slot 7 stays. Then slot 2 has a nonzero first value and
// slot 4 a zero count, so slot 6, {0, 2}, is the first that qualifies.
TEST_F(Input, MiddleClickSelectsTheFirstEmptyItemSlotWithACount) {
    g->view.hotbar_slot = 7;
    on_mouse_button(g, 2, 1, 0);
    EXPECT_EQ(g->view.hotbar_slot, 7);  // none qualifies
    g->world.inventory[2] = InventorySlot{5, 3};
    g->world.inventory[4] = InventorySlot{0, 0};
    g->world.inventory[6] = InventorySlot{0, 2};
    on_mouse_button(g, 2, 1, 0);
    EXPECT_EQ(g->view.hotbar_slot, 6);
    // With the cursor free the middle button is ignored.
    g_compat_cursor_disabled = 0;
    g->view.hotbar_slot = 1;
    on_mouse_button(g, 2, 1, 0);  // free cursor: ignored
    EXPECT_EQ(g->view.hotbar_slot, 1);
}

// Look turns 0.0025 rad per pixel: +40 px in x lowers yaw by 0.1, wrapped into [0, 2π), and -20 px
// in y raises pitch by 0.05. Then -2000 px would add 5 rad, so pitch stops at π/2, and -40 px
// brings yaw to 2π, which wraps to 0.
TEST_F(Input, MouseLookTurnsByMotionWrapsYawAndClampsPitch) {
    input_mouse_look(MouseFrame{0, 0, 40, -20}, &g->world.players[0].state);
    EXPECT_NEAR(me().yaw, 2 * M_PI - 0.1, 1e-5);  // 40 px right turns 0.1 rad
    EXPECT_NEAR(me().pitch, 0.05, 1e-6);          // 20 px up looks 0.05 rad up
    input_mouse_look(MouseFrame{0, 0, 0, -2000}, &g->world.players[0].state);
    EXPECT_NEAR(me().pitch, M_PI / 2, 1e-6);
    input_mouse_look(MouseFrame{0, 0, -40, 0}, &g->world.players[0].state);
    EXPECT_NEAR(me().yaw, 0, 1e-5);
}

// Three seconds of look-up at 60 frames a second reaches π/2 exactly and no further; six seconds
// of look-down runs from there to exactly -π/2.
TEST_F(Input, HoldingTheArrowKeysNeverTurnsTheViewPastStraightUpOrDown) {
    HeldKeys up = {};
    up.look_up = true;
    for (int frame = 0; frame < 180; frame++) movement_step(up, 1.0 / 60, &g->world, g->view);  // three seconds
    EXPECT_NEAR(me().pitch, M_PI / 2, 1e-6);
    HeldKeys down = {};
    down.look_down = true;
    for (int frame = 0; frame < 360; frame++) movement_step(down, 1.0 / 60, &g->world, g->view);
    EXPECT_NEAR(me().pitch, -M_PI / 2, 1e-6);
}

// A free pointer far from the centre must not count as motion when a click captures it, so the
// zero-motion frame after capture leaves yaw and pitch at 0; the same holds for a pointer moved
// while the backpack is open and recaptured on closing.
TEST_F(Input, CapturingTheCursorDoesNotTurnTheView) {
    g_compat_cursor_disabled = 0;
    input_mouse_look(MouseFrame{900, 700, 0, 0}, &g->world.players[0].state);  // free pointer far from the middle
    on_mouse_button(g, 0, 1, 0);
    input_mouse_look(MouseFrame{0, 0, 0, 0}, &g->world.players[0].state);
    EXPECT_FLOAT_EQ(me().yaw, 0);
    EXPECT_FLOAT_EQ(me().pitch, 0);
    key('E');  // open and close the backpack: capture again
    input_mouse_look(MouseFrame{300, 200, 0, 0}, &g->world.players[0].state);
    key('E');
    input_mouse_look(MouseFrame{0, 0, 0, 0}, &g->world.players[0].state);
    EXPECT_FLOAT_EQ(me().yaw, 0);
    EXPECT_FLOAT_EQ(me().pitch, 0);
}

// At each heading, 0.1 s of walking covers 0.5 units (5 units a second) along forward = (sin yaw,
// cos yaw) in x and z, or along right = (-cos yaw, sin yaw). The first two flags go forward and
// back, the fourth right and the third left, and height stays 50.
TEST_F(Input, WalkingFollowsTheViewAtEveryHeading) {
    for (float yaw : {0.0f, 0.7f, 1.5707964f, 2.5f, 3.14159f, 4.0f, 5.5f}) {
        const float forward_x = std::sin(yaw), forward_z = std::cos(yaw);  // the main view's forward
        const float right_x = -std::cos(yaw), right_z = std::sin(yaw);     // forward x up
        struct Move {
            HeldKeys keys;
            float dx, dz;
        } moves[] = {
            {{true, false, false, false}, forward_x, forward_z},
            {{false, true, false, false}, -forward_x, -forward_z},
            {{false, false, false, true}, right_x, right_z},
            {{false, false, true, false}, -right_x, -right_z},
        };
        for (const Move& m : moves) {
            me() = PlayerState{0, 50, 0, yaw, 0, 0};
            movement_step(m.keys, 0.1, &g->world, g->view);
            EXPECT_NEAR(me().x, m.dx * 0.5f, 1e-4) << "yaw " << yaw;
            EXPECT_NEAR(me().z, m.dz * 0.5f, 1e-4) << "yaw " << yaw;
            EXPECT_FLOAT_EQ(me().y, 50);
        }
    }
}

// Speed is 5 units a second times the stick's push, capped at a full push. (-0.3, 0.4) has length
// 0.5, so 0.25 units split as 0.15 ahead and 0.2 to the right (-x). A full corner has length √2
// but is cut to 1, giving 0.5/√2 ≈ 0.35355 each way. Key plus stick ahead stays at 0.5, and a
// stick pulled back cancels the key.
TEST_F(Input, AStickWalksAtItsPushsShareOfTheSpeedAndNeverFasterThanTheKeys) {
    struct Case {
        const char* why;
        HeldKeys keys;
        float dx, dz;  // after 0.1 s at heading 0, where ahead is +z and the right -x
    } cases[] = {
        {"all the way ahead", {.stick_forward_back = -1}, 0, 0.5f},
        {"half way ahead", {.stick_forward_back = -0.5f}, 0, 0.25f},
        {"a half push to the front right", {.stick_forward_back = -0.3f, .stick_sideways = 0.4f}, -0.2f, 0.15f},
        {"a corner is no faster", {.stick_forward_back = -1, .stick_sideways = 1}, -0.35355f, 0.35355f},
        {"the key and the stick ahead", {.forward = true, .stick_forward_back = -1}, 0, 0.5f},
        {"the stick against the key", {.forward = true, .stick_forward_back = 1}, 0, 0},
    };
    for (const Case& c : cases) {
        me() = PlayerState{0, 50, 0, 0, 0, 0};
        movement_step(c.keys, 0.1, &g->world, g->view);
        EXPECT_NEAR(me().x, c.dx, 1e-4) << c.why;
        EXPECT_NEAR(me().z, c.dz, 1e-4) << c.why;
    }
}

// In fly mode the 2 units covered follow the view: at 30 degrees of pitch, 1 up and 2 cos 30° ≈
// 1.732 ahead in z.
TEST_F(Input, FlyingForwardClimbsWhenLookingUp) {
    g->view.fly_mode = 1;
    me() = PlayerState{0, 60, 0, 0, static_cast<float>(M_PI / 6), 0};
    movement_step(HeldKeys{true}, 0.1, &g->world, g->view);
    EXPECT_NEAR(me().y, 61, 1e-4);  // 20 units/s x 0.1 s x sin 30 degrees
    EXPECT_NEAR(me().z, 2 * std::cos(M_PI / 6), 1e-4);
}

// A jump from rest at 50, then 120 frames of 16 ms (about 1.9 s), must peak near 51.28 and end
// resting on 50 with no vertical speed.
TEST_F(Input, AJumpRisesToAbout51AndLandsOn50) {
    HeldKeys space = {};
    space.jump = true;
    movement_step(space, 0.016, &g->world, g->view);
    float apex = me().y;
    for (int frame = 0; frame < 120; frame++) {
        movement_step(HeldKeys{}, 0.016, &g->world, g->view);
        apex = std::max(apex, me().y);
        // At frame 10 the player is in the air; a zero-length step with jump held can change the
        // speed only through the jump, and it must not.
        if (frame == 10) {
            float before = movement_vertical_speed();
            movement_step(space, 0.0, &g->world, g->view);  // Space in mid-air does nothing
            EXPECT_EQ(movement_vertical_speed(), before);
        }
    }
    EXPECT_NEAR(apex, 51.28, 0.05);
    EXPECT_FLOAT_EQ(me().y, 50);
    EXPECT_EQ(movement_vertical_speed(), 0);
}

// From 95 at -250 units a second, 0.2 s would cover 50 units to 45, below the rest height of 50,
// so y stops at 50. From 200 the same step ends at 150.
TEST_F(Input, AFastFallMovesInSmallStepsAndStopsOnTheGround) {
    me().y = 95;
    movement_set_vertical_speed(-250);
    movement_step(HeldKeys{}, 0.2, &g->world, g->view);
    EXPECT_FLOAT_EQ(me().y, 50);  // at most 50 units down, never below the ground
    me().y = 200;
    movement_set_vertical_speed(-250);
    movement_step(HeldKeys{}, 0.2, &g->world, g->view);
    EXPECT_NEAR(me().y, 150, 1e-3);
}

// Fly mode zeroes a falling speed and holds the height. With the chat open every held key is
// ignored for walking and turning, yet y still drops from 70.
TEST_F(Input, HoveringInFlyingModeAndNoMovementWhileTyping) {
    g->view.fly_mode = 1;
    me().y = 70;
    movement_set_vertical_speed(-10);
    movement_step(HeldKeys{}, 0.2, &g->world, g->view);
    EXPECT_FLOAT_EQ(me().y, 70);
    EXPECT_EQ(movement_vertical_speed(), 0);

    g->view.fly_mode = 0;
    g->view.chat_open = 1;
    HeldKeys all = {true, false, true, false, true, false, true, false, true};
    movement_step(all, 0.1, &g->world, g->view);
    EXPECT_FLOAT_EQ(me().x, 0);
    EXPECT_FLOAT_EQ(me().z, 0);
    EXPECT_FLOAT_EQ(me().yaw, 0);
    EXPECT_LT(me().y, 70);  // gravity still acts
}
