#include "touch_controls.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class TouchControls : public testing::Test {
protected:
    void SetUp() override { touch_controls_reset(); }
    void TearDown() override { touch_controls_reset(); }
};

// Applies a manifest and returns what it logged.
std::string apply(const char* text) {
    testing::internal::CaptureStdout();
    touch_controls_apply_manifest(text);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(TouchControls, ManifestSectionsOverrideOnlyTheNumbersTheyHold) {
    struct Case {
        const char* name;
        const char* text;
        int enabled;
        float js_x, js_y, js_radius, knob;
        float jump_x, jump_radius, fly_y;
    } cases[] = {
        {"no text", nullptr, 1, 0.25f, 0.75f, 110, 50, 0.85f, 55, 0.1f},
        {"no section", R"({"hud_enabled": true, "joystick": {"x": 0.5}})", 1, 0.25f, 0.75f, 110, 50, 0.85f, 55, 0.1f},
        {"section not an object", R"({"touch_controls": true})", 1, 0.25f, 0.75f, 110, 50, 0.85f, 55, 0.1f},
        {"switched off", R"({"touch_controls": {"enabled": false}})", 0, 0.25f, 0.75f, 110, 50, 0.85f, 55, 0.1f},
        {"anything but false is on", R"({"touch_controls": {"enabled": 0}})", 1, 0.25f, 0.75f, 110, 50, 0.85f, 55,
         0.1f},
        {"joystick, some members",
         R"({"touch_controls": {"joystick": {"x": 0.3, "radius": 90, "knob_radius": "big"}}})", 1, 0.3f, 0.75f, 90,
         50, 0.85f, 55, 0.1f},
        {"nested buttons",
         R"({"touch_controls": {"enabled": true, "buttons": {"jump": {"x": 0.8, "radius": 60}, "fly": {"y": 0.2}}}})",
         1, 0.25f, 0.75f, 110, 50, 0.8f, 60, 0.2f},
        // Member keys are looked up only inside their own object: the
        // joystick's "x" does not reach the jump button.
        {"members stay in their object",
         R"({"touch_controls": {"joystick": {"x": 0.4}, "buttons": {"jump": {"radius": 70}}}})", 1, 0.4f, 0.75f, 110,
         50, 0.85f, 70, 0.1f},
        {"unbalanced object is ignored", R"({"touch_controls": {"joystick": {"x": 0.9})", 1, 0.25f, 0.75f, 110, 50,
         0.85f, 55, 0.1f},
    };
    for (const Case& c : cases) {
        touch_controls_reset();
        apply(c.text);
        const TouchControlsConfig cfg = touch_controls_config();
        EXPECT_EQ(cfg.enabled, c.enabled) << c.name;
        EXPECT_FLOAT_EQ(cfg.joystick.x, c.js_x) << c.name;
        EXPECT_FLOAT_EQ(cfg.joystick.y, c.js_y) << c.name;
        EXPECT_FLOAT_EQ(cfg.joystick.radius, c.js_radius) << c.name;
        EXPECT_FLOAT_EQ(cfg.joystick.knob_radius, c.knob) << c.name;
        EXPECT_FLOAT_EQ(cfg.jump_button.x, c.jump_x) << c.name;
        EXPECT_FLOAT_EQ(cfg.jump_button.radius, c.jump_radius) << c.name;
        EXPECT_FLOAT_EQ(cfg.fly_button.y, c.fly_y) << c.name;
    }
}

TEST_F(TouchControls, EveryButtonReadsItsOwnObject) {
    apply(R"({"touch_controls": {"buttons": {
        "jump": {"x": 0.1, "y": 0.2, "radius": 11},
        "break": {"x": 0.3, "y": 0.4, "radius": 12},
        "inv": {"x": 0.5, "y": 0.6, "radius": 13},
        "next": {"x": 0.7, "y": 0.8, "radius": 14},
        "fly": {"x": 0.9, "y": 0.95, "radius": 15}}}})");
    const TouchControlsConfig cfg = touch_controls_config();
    const TouchButton expected[] = {{0.1f, 0.2f, 11}, {0.3f, 0.4f, 12}, {0.5f, 0.6f, 13}, {0.7f, 0.8f, 14},
                                    {0.9f, 0.95f, 15}};
    const TouchButton* got[] = {&cfg.jump_button, &cfg.break_button, &cfg.inventory_button, &cfg.next_item_button,
                                &cfg.fly_button};
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(got[i]->x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(got[i]->y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(got[i]->radius, expected[i].radius) << i;
    }
}

TEST_F(TouchControls, OnlyAChangedLayoutIsLogged) {
    const char* manifest = R"({"touch_controls": {"enabled": false, "joystick": {"x": 0.3, "y": 0.6, "radius": 95}}})";
    EXPECT_EQ(apply(manifest), "[touch_controls] config aplicada: enabled=0, js=(0.30,0.60) r=95\n");
    EXPECT_EQ(apply(manifest), "");  // the HUD poller hands over the same manifest again
    EXPECT_EQ(apply(R"({"touch_controls": {}})"), "[touch_controls] config aplicada: enabled=1, js=(0.30,0.60) r=95\n");
    EXPECT_EQ(apply(R"({"elements": []})"), "");
}

TEST_F(TouchControls, APointIsOnAControlWithinOneAndAHalfRadii) {
    // 1000 x 1000 screen: the joystick sits at (250, 750) with radius 110,
    // so its reach is 165 px; the jump button at (850, 700) reaches 82.5 px.
    using C = TouchControl;
    struct Case {
        float x, y;
        TouchControl hit;
    } cases[] = {
        {250, 750, C::Joystick}, {415, 750, C::Joystick}, {415.5f, 750, C::None}, {250, 585, C::Joystick},
        {250, 584, C::None},     {850, 617.5f, C::Jump},  {850, 617, C::None},    {80, 100, C::Fly},
        {500, 300, C::None},     {720, 820, C::Break},    {920, 100, C::Inventory}, {900, 500, C::NextItem},
        {0, 0, C::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(touch_controls_hit(c.x, c.y, 1000, 1000), c.hit) << c.x << ", " << c.y;
    }
    // Positions follow the screen size and the manifest; the switch does not matter.
    apply(R"({"touch_controls": {"enabled": false, "joystick": {"x": 0.5, "y": 0.5, "radius": 10}}})");
    EXPECT_EQ(touch_controls_hit(400, 215, 800, 400), C::Joystick);
    EXPECT_EQ(touch_controls_hit(400, 184, 800, 400), C::None);
    EXPECT_EQ(touch_controls_hit(200, 300, 800, 400), C::None);  // the old joystick place
    // Where two overlap, the first in the order wins.
    apply(R"({"touch_controls": {"buttons": {"jump": {"x": 0.5, "y": 0.5}}}})");
    EXPECT_EQ(touch_controls_hit(400, 200, 800, 400), C::Joystick);
}
