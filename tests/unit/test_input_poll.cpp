#include "input_poll.h"
#include "raylib_compat.h"

#include <cmath>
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

class InputBridge : public testing::Test {
protected:
    void SetUp() override {
        events.clear();
        install();
        input_dispatch(PolledInput{});  // forget buttons of earlier tests
        events.clear();
    }
    void TearDown() override {
        g_compat_key_callback = nullptr;
        g_compat_char_callback = nullptr;
        g_compat_mouse_callback = nullptr;
        g_compat_scroll_callback = nullptr;
    }
    static void install() {
        g_compat_key_callback = record_key;
        g_compat_char_callback = record_char;
        g_compat_mouse_callback = record_button;
        g_compat_scroll_callback = record_scroll;
    }
    static PolledInput buttons(bool left, bool right, bool middle) {
        PolledInput in = {};
        in.buttons_down[0] = left;
        in.buttons_down[1] = right;
        in.buttons_down[2] = middle;
        return in;
    }
};

}  // namespace

TEST_F(InputBridge, DeliversKeysBeforeCharactersThenButtonsThenWheel) {
    PolledInput in = buttons(true, false, false);
    in.characters = {116};
    in.keys = {84, 257};
    in.wheel = 0.5f;
    input_dispatch(in);
    EXPECT_EQ(events, (std::vector<std::string>{"key 84 1 0", "key 257 1 0", "char 116", "button 0 1",
                                                "scroll 0.500000"}));
}

TEST_F(InputBridge, ReportsButtonEdgesAgainstThePreviousPoll) {
    input_dispatch(buttons(true, false, true));
    input_dispatch(buttons(true, false, true));  // held: nothing new
    input_dispatch(buttons(false, true, true));
    EXPECT_EQ(events, (std::vector<std::string>{"button 0 1", "button 2 1", "button 0 0", "button 1 1"}));
}

TEST_F(InputBridge, NoWheelMotionNoScrollButNanCounts) {
    input_dispatch(PolledInput{});
    EXPECT_TRUE(events.empty());
    PolledInput nan_wheel = {};
    nan_wheel.wheel = std::nanf("");
    input_dispatch(nan_wheel);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(InputBridge, EmptySlotsDropEventsButButtonStatesStillAdvance) {
    g_compat_mouse_callback = nullptr;
    g_compat_key_callback = nullptr;
    PolledInput in = buttons(true, false, false);
    in.keys = {65};
    input_dispatch(in);
    EXPECT_TRUE(events.empty());
    g_compat_mouse_callback = record_button;
    input_dispatch(buttons(true, false, false));  // still held: no press
    EXPECT_TRUE(events.empty());
}
