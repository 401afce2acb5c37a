/*
 * Runs game_update in a real window from hand-built controller frames and from SDL finger events,
 * and checks the player's position, yaw, jump, view flags and chat lines. Each test resets the
 * model to one player, zero vertical speed, an empty chat, no touch state and no recorded input.
 * Pad frames go through pad_frame with a PadMemory kept on the fixture, so connects, releases and
 * disconnects show across calls. Touches are recorded with input_poll_record, gathered by
 * input_poll_take, and that FrameInput is handed to game_update.
 */
#include "chat_log.h"
#include "cursor.h"
#include "game_state.h"
#include "game_update.h"
#include "input_poll.h"
#include "movement.h"
#include "touch_controls.h"

#include <SDL2/SDL.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <raylib.h>
#include <string>
#include <vector>

// The game update driven by a game controller and by touches, through the
// frame-input value the loop hands it, in a real window.

namespace {

// At 0.05 s a frame, ten frames make the half second the walking checks count on.
constexpr double GAME_INPUT_FRAME = 0.05;

class GameInput : public testing::Test {
protected:
    void SetUp() override {
        model = GameModel{};
        g->world.player_count = 1;
        g->world.players[0].state = PlayerState{0, 50, 0, 0, 0, 0};
        movement_set_vertical_speed(0);
        chat_log_clear();
        touch_controls_reset();
        // Drops touches recorded by an earlier test, so the first input_poll_take sees only this
        // test's events.
        input_poll_discard();
    }
    void TearDown() override {
        chat_log_clear();
        touch_controls_reset();
        // The touch test captures the cursor, so it is released here whatever the test's outcome.
        compat_release_cursor();
    }

    // One frame of the pad as the input bridge gathers it.
    void pad_frame_of(const PadDevice& device, std::vector<InputEvent> presses = {}) {
        FrameInput input = {};
        input.events = std::move(presses);
        // memory_ lives as long as the test, which is what lets pad_frame tell a fresh connection
        // or a pulled-out pad from the frame before.
        input.pad = pad_frame(device, true, 0.15f, &input.events, &memory_);
        game_update(input, GAME_INPUT_FRAME, g);
    }

    static PlayerState& me() { return g->world.players[0].state; }

    static std::vector<std::string> chat() {
        ShownChatLine lines[CHAT_LOG_LINES];
        const int n = chat_log_shown(lines, GetTime(), false);
        std::vector<std::string> texts;
        for (int i = 0; i < n; i++) texts.emplace_back(lines[i].text);
        return texts;
    }

    PadMemory memory_;
};

PadDevice pad_state(float left_y = 0, float right_x = 0) {
    PadDevice device;
    device.connected = true;
    device.name = "Mando de prueba";
    device.axes[1] = left_y;
    device.axes[2] = right_x;
    return device;
}

InputEvent pad_button_press(int button) { return {InputKind::PadPress, button, 0, 0, 0}; }

SDL_Event finger_event(Uint32 type, float x, float y) {
    SDL_Event e = {};
    e.type = type;
    e.tfinger.fingerId = 7;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

}  // namespace

TEST_F(GameInput, APadWalksLooksAndPlaysTheGamesButtonsAndLetsGoWhenPulledOut) {
    testing::internal::CaptureStdout();
    pad_frame_of(pad_state());
    EXPECT_EQ(chat(), std::vector<std::string>{"Mando conectado: Mando de prueba"});

    for (int i = 0; i < 10; i++) pad_frame_of(pad_state(-1.0f));  // the left stick ahead, half a second
    // Ten frames of 0.05 s at full stick cover 2.5, that is 5 units a second.
    EXPECT_NEAR(me().z, 2.5f, 1e-3);
    const float z = me().z;
    pad_frame_of(pad_state(-0.1f));  // within the dead zone
    EXPECT_FLOAT_EQ(me().z, z);

    pad_frame_of(pad_state(0, 1.0f));  // the right stick to the right: 2.5 rad/s for a frame
    // 2.5 rad/s × 0.05 s = 0.125 rad, and turning right takes the yaw down from 0, wrapping it to
    // 2π − 0.125.
    EXPECT_NEAR(me().yaw, 2 * M_PI - 0.125, 1e-4);
    pad_frame_of(pad_state(), {pad_button_press(GAMEPAD_BUTTON_RIGHT_FACE_DOWN)});
    EXPECT_GT(movement_vertical_speed(), 0.0f);  // jumped

    // The steps run in order: LB is only checked to bring the hotbar back to 0 after RB moved it
    // to 1.
    struct Step {
        const char* button_name;
        int button;
        std::function<bool()> done;
    } steps[] = {
        {"B flies", GAMEPAD_BUTTON_RIGHT_FACE_RIGHT, [] { return g->view.fly_mode == 1; }},
        {"RB steps the hotbar on", GAMEPAD_BUTTON_RIGHT_TRIGGER_1, [] { return g->view.hotbar_slot == 1; }},
        {"LB steps it back", GAMEPAD_BUTTON_LEFT_TRIGGER_1, [] { return g->view.hotbar_slot == 0; }},
        {"X opens the backpack", GAMEPAD_BUTTON_RIGHT_FACE_LEFT, [] { return g->view.inventory_open == 1; }},
        {"Start opens the menu", GAMEPAD_BUTTON_MIDDLE_RIGHT, [] { return g->view.menu_open == 1; }},
    };
    for (const Step& s : steps) {
        pad_frame_of(pad_state(), {pad_button_press(s.button)});
        EXPECT_TRUE(s.done()) << s.button_name;
    }
    PadDevice back = pad_state();
    // Back is held in the device's down set rather than sent as a press; the player list shows
    // only while it stays held.
    back.down.set(GAMEPAD_BUTTON_MIDDLE_LEFT);
    pad_frame_of(back);
    EXPECT_TRUE(g->view.show_player_list);  // while Back is held

    // Pulled out with the stick and Back held: nothing sticks.
    back.axes[1] = -1.0f;
    pad_frame_of(back);
    const float walked_to = me().z;
    // An unconnected PadDevice is a pulled-out pad; the second empty frame shows the held stick
    // and Back do not come back after the disconnect.
    pad_frame_of(PadDevice{});
    pad_frame_of(PadDevice{});
    EXPECT_FLOAT_EQ(me().z, walked_to);
    EXPECT_FALSE(g->view.show_player_list);
    EXPECT_EQ(chat().back(), "Mando desconectado");
    testing::internal::GetCapturedStdout();
}

TEST_F(GameInput, ATouchGatheredFromTheWindowJumpsAndIsNoClickForTheGame) {
    // Held by the game, the pointer is let go by the touch.
    compat_capture_cursor();
    // The start layout's jump button, at (0.85, 0.7) of the window: a tap.
    input_poll_record(finger_event(SDL_FINGERDOWN, 0.85f, 0.7f));
    input_poll_record(finger_event(SDL_FINGERUP, 0.85f, 0.7f));
    const FrameInput input = input_poll_take();
    std::vector<InputKind> kinds;
    for (const InputEvent& e : input.events) kinds.push_back(e.kind);
    // A tap taken in one go gives the touch events and the button events they stand for, and
    // touch_count is 0 because the finger is already up.
    ASSERT_EQ(kinds, (std::vector<InputKind>{InputKind::TouchDown, InputKind::ButtonPress, InputKind::TouchUp,
                                             InputKind::ButtonRelease}));
    EXPECT_NEAR(input.events[0].x, 0.85f * GetScreenWidth(), 0.01f);
    EXPECT_NEAR(input.events[0].y, 0.7f * GetScreenHeight(), 0.01f);
    EXPECT_TRUE(input.events[1].mods & INPUT_MOD_TOUCH);
    EXPECT_EQ(input.touch_count, 0);

    game_update(input, GAME_INPUT_FRAME, g);
    EXPECT_TRUE(touch_controls_shown());
    EXPECT_GT(movement_vertical_speed(), 0.0f);
    // The touch let the pointer go, so the game no longer holds it disabled.
    EXPECT_EQ(g_compat_cursor_disabled, 0);

    // A finger held on the joystick's upper edge walks ahead while it stays.
    input_poll_record(finger_event(SDL_FINGERDOWN, 0.25f, 0.75f));
    // The finger moves 110 pixels up from where it went down.
    input_poll_record(finger_event(SDL_FINGERMOTION, 0.25f, 0.75f - 110.0f / GetScreenHeight()));
    FrameInput held = input_poll_take();
    ASSERT_EQ(held.touch_count, 1);
    game_update(held, GAME_INPUT_FRAME, g);
    // Nothing new is recorded, yet the finger still counts as held, so this frame walks too.
    game_update(input_poll_take(), GAME_INPUT_FRAME, g);
    // Two frames of 0.05 s at 5 units a second give 0.5, the same speed as the pad's full stick.
    EXPECT_NEAR(me().z, 0.5f, 1e-3);
    input_poll_record(finger_event(SDL_FINGERUP, 0.25f, 0.75f));
    game_update(input_poll_take(), GAME_INPUT_FRAME, g);
    // Once the finger is up the player stays where the two held frames left it.
    EXPECT_NEAR(me().z, 0.5f, 1e-3);
}
