/*
 * Unit tests for the touch-control layer: reading a manifest's touch_controls section into a
 * layout, logging only changed layouts, hit-testing screen points against the controls, and
 * turning each frame's touch, key, click and wheel input into movement, look, button presses and
 * visibility. The fixture resets the module's shared state before and after every test, so each
 * one starts from the default layout. Fingers builds a FrameInput frame by frame and hands it to
 * touch_controls_update, after which the query functions report that frame's results. TouchMode
 * sets the touch_controls option for one scope inside a temporary configuration folder and
 * restores it on destruction.
 */
#include "touch_controls.h"

#include "input_poll.h"
#include "options.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class TouchControls : public testing::Test {
protected:
    // The module keeps global state, so it is reset on both ends; without this a manifest or a
    // finger still down in one test would change the next.
    void SetUp() override { touch_controls_reset(); }
    void TearDown() override { touch_controls_reset(); }
};

// Applies a manifest and returns what it logged.
std::string apply(const char* text) {
    // Capture covers only this one call, so the returned string is exactly what applying this
    // manifest printed.
    testing::internal::CaptureStdout();
    touch_controls_apply_manifest(text);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(TouchControls, ManifestSectionsOverrideOnlyTheNumbersTheyHold) {
    // The expected values are the layout after applying text to the defaults, which the first row
    // lists: enabled, joystick (0.25, 0.75) radius 110 knob 50, jump x 0.85 radius 55, fly y 0.1.
    // Later rows show that a string such as "big" leaves knob_radius at 50, that "enabled": 0
    // stays on, and that an unbalanced object changes nothing.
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
        // Applying a manifest only overrides the numbers it holds, so without a reset each case
        // would start from the previous case's layout.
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

// The keys "inv" and "next" fill inventory_button and next_item_button; each button takes x, y and
// radius only from its own object.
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
    // The printed index names the failing button in the order jump, break, inventory, next item,
    // fly.
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(got[i]->x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(got[i]->y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(got[i]->radius, expected[i].radius) << i;
    }
}

TEST_F(TouchControls, OnlyAChangedLayoutIsLogged) {
    const char* manifest = R"({"touch_controls": {"enabled": false, "joystick": {"x": 0.3, "y": 0.6, "radius": 95}}})";
    // The log shows the switch as 0 or 1, the joystick position with two decimals and the radius
    // as a whole number.
    EXPECT_EQ(apply(manifest), "[touch_controls] config aplicada: enabled=0, js=(0.30,0.60) r=95\n");
    EXPECT_EQ(apply(manifest), "");  // the HUD poller hands over the same manifest again
    // A section without "enabled" switches the controls on again, yet the joystick keeps 0.3, 0.6
    // and 95 from the previous manifest, so only enabled differs and a line is logged.
    EXPECT_EQ(apply(R"({"touch_controls": {}})"), "[touch_controls] config aplicada: enabled=1, js=(0.30,0.60) r=95\n");
    // A manifest without a touch_controls section logs nothing.
    EXPECT_EQ(apply(R"({"elements": []})"), "");
}

TEST_F(TouchControls, APointIsOnAControlWithinOneAndAHalfRadii) {
    // 1000 x 1000 screen: the joystick sits at (250, 750) with radius 110,
    // so its reach is 165 px; the jump button at (850, 700) reaches 82.5 px.
    using C = TouchControl;
    // Each point is tested on a 1000 x 1000 screen against the default layout; the listed control
    // is the expected hit, None for a miss.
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
    // On 800 x 400 the joystick now sits at (400, 200) with radius 10, so its reach is 15 px: y =
    // 215 is 15 away and hits, y = 184 is 16 away and misses; the radius stays in pixels while the
    // position scales.
    EXPECT_EQ(touch_controls_hit(400, 215, 800, 400), C::Joystick);
    EXPECT_EQ(touch_controls_hit(400, 184, 800, 400), C::None);
    // (200, 300) is 0.25 x 800 and 0.75 x 400, where the default layout would put the joystick.
    EXPECT_EQ(touch_controls_hit(200, 300, 800, 400), C::None);  // the old joystick place
    // Where two overlap, the first in the order wins.
    apply(R"({"touch_controls": {"buttons": {"jump": {"x": 0.5, "y": 0.5}}}})");
    // The jump button now shares the joystick's centre; the joystick is checked first, so it is
    // the one reported.
    EXPECT_EQ(touch_controls_hit(400, 200, 800, 400), C::Joystick);
}

namespace {

constexpr float SIDE = 1000.0f;  // a square screen: the start layout's fractions are pixels / 1000

// The fingers of a frame: its touch events in order, and the fingers still down after them.
struct Fingers {
    // Events pile up until update, while touches lists the fingers currently down.
    FrameInput input = {};
    Fingers& down(int id, float x, float y) { return event(InputKind::TouchDown, id, x, y); }
    Fingers& move(int id, float x, float y) { return event(InputKind::TouchMove, id, x, y); }
    Fingers& up(int id) { return event(InputKind::TouchUp, id, 0, 0); }
    // A non-touch event such as a key or mouse button, with its code and modifiers and no
    // position.
    Fingers& other(InputKind kind, int code, int mods = 0) {
        input.events.push_back({kind, code, mods, 0, 0});
        return *this;
    }
    // Each finger appears in touches at most once: any earlier entry with this id is dropped and
    // the rest compacted, then the finger is appended again unless it is lifting. For example
    // down(1), down(2), move(1) leaves touches as [2, 1].
    Fingers& event(InputKind kind, int id, float x, float y) {
        input.events.push_back({kind, id, 0, x, y});
        int n = 0;
        for (int i = 0; i < input.touch_count; i++) {
            if (input.touches[i].id != id) input.touches[n++] = input.touches[i];
        }
        if (kind != InputKind::TouchUp) input.touches[n++] = {id, {x, y}};
        input.touch_count = n;
        return *this;
    }
    // The next frame keeps the fingers down, with no events.
    Fingers& update() {
        touch_controls_update(input, SIDE, SIDE);
        // Events and wheel are cleared but touches are kept, so the same fingers stay down in the
        // next frame.
        input.events.clear();
        input.wheel = 0.0f;
        return *this;
    }
};

// Vector2 x is sideways and y is forward_back, which follows screen direction: pushing the knob
// upwards gives a negative y.
Vector2 movement() {
    float forward_back, sideways;
    touch_controls_get_movement(&forward_back, &sideways);
    return {sideways, forward_back};
}

// The touch_controls option for one test, in a configuration folder of its own.
class TouchMode {
public:
    // mkdtemp makes a fresh folder from the template, and the previous XDG_CONFIG_HOME is kept so
    // the destructor can restore it; the option is changed only after the variable points at the
    // new folder.
    explicit TouchMode(int mode) {
        char base[] = "/tmp/quillmere_touch_XXXXXX";
        base_ = mkdtemp(base);
        if (const char* before = std::getenv("XDG_CONFIG_HOME")) before_ = before;
        setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
        Options changed = options();
        changed.touch_controls = mode;
        options_change(changed);
    }
    // After the variable is restored and the folder deleted, options_load reads the options again
    // and options_take_notices takes any pending notices, so neither the mode nor its notices
    // reach later tests.
    ~TouchMode() {
        if (before_.empty()) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", before_.c_str(), 1);
        std::filesystem::remove_all(base_);
        options_load();
        options_take_notices();
    }

private:
    std::string base_, before_;
};

}  // namespace

TEST_F(TouchControls, TheJoystickWalksAtItsFingersOffsetAndLetsGoWhenTheFingerDoes) {
    Fingers f;
    // The finger lands on the joystick centre (250, 750) and moves 55 px up, half of the 110
    // radius, giving -0.5 forward.
    f.down(3, 250, 750).move(3, 250, 695).update();
    EXPECT_TRUE(touch_controls_shown());
    EXPECT_NEAR(movement().y, -0.5f, 1e-5);  // half way ahead
    EXPECT_NEAR(movement().x, 0.0f, 1e-5);
    // 330 px is three radii to the right; the push is capped at 1.0.
    f.move(3, 250 + 330, 750).update();  // past the ring: a whole push to the right
    EXPECT_NEAR(movement().x, 1.0f, 1e-5);
    EXPECT_NEAR(movement().y, 0.0f, 1e-5);
    EXPECT_EQ(touch_controls_look().x, 0.0f);  // the joystick's finger does not look
    f.up(3).update();
    EXPECT_EQ(movement().x, 0.0f);
    // A finger whose lift never came lets go once it is no longer down.
    f.down(4, 250, 750).move(4, 200, 750).update();
    EXPECT_LT(movement().x, 0.0f);
    // Zeroing touch_count without a TouchUp event: the next update finds finger 4 gone and lets
    // the joystick go.
    f.input.touch_count = 0;
    f.update();
    EXPECT_EQ(movement().x, 0.0f);
}

TEST_F(TouchControls, TapsOnTheButtonsCountOnceAndTheBreakButtonDoesNothing) {
    struct Case {
        const char* button;
        float x, y;
        bool jump;
        int fly, inventory, next_item;
    } cases[] = {
        {"jump", 850, 700, true, 0, 0, 0},  {"fly", 80, 100, false, 1, 0, 0},
        {"inventory", 920, 100, false, 0, 1, 0}, {"next item", 900, 500, false, 0, 0, 1},
        {"break", 720, 820, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Fingers f;
        // Each tap lands, slides 20 px and lifts in one frame; the slide on a button is not a look
        // drag.
        f.down(1, c.x, c.y).move(1, c.x + 20, c.y).up(1).update();
        EXPECT_EQ(touch_controls_jump_pressed(), c.jump) << c.button;
        EXPECT_EQ(touch_controls_fly_pressed(), c.fly) << c.button;
        EXPECT_EQ(touch_controls_inventory_pressed(), c.inventory) << c.button;
        EXPECT_EQ(touch_controls_next_item_pressed(), c.next_item) << c.button;
        EXPECT_EQ(touch_controls_look().x, 0.0f) << c.button;
        f.update();  // the next frame: the taps are spent
        EXPECT_FALSE(touch_controls_jump_pressed()) << c.button;
        EXPECT_EQ(touch_controls_fly_pressed() + touch_controls_inventory_pressed() +
                      touch_controls_next_item_pressed(), 0) << c.button;
    }
    // The jump button held stays pressed; two taps in a frame are two.
    Fingers held;
    // Finger 2 stays on the jump button through two updates, and jump still reads as pressed in
    // the second frame with no new events.
    held.down(2, 850, 700).update().update();
    EXPECT_TRUE(touch_controls_jump_pressed());
    // The fly counter counts presses, so two down-up pairs in one frame give 2.
    held.down(5, 80, 100).up(5).down(5, 80, 100).up(5).update();
    EXPECT_EQ(touch_controls_fly_pressed(), 2);
}

TEST_F(TouchControls, ADragAwayFromTheControlsLooksWhileTheJoystickWalks) {
    Fingers f;
    // Finger 2 starts at (500, 300), which hits no control, so its 30 px right and 10 px up become
    // look; finger 1 moves 110 px up, a whole radius, for full forward.
    f.down(1, 250, 750).down(2, 500, 300).move(2, 530, 290).move(1, 250, 640).update();
    EXPECT_EQ(touch_controls_look().x, 30.0f);
    EXPECT_EQ(touch_controls_look().y, -10.0f);
    EXPECT_NEAR(movement().y, -1.0f, 1e-5);
    f.move(2, 520, 290).update();
    EXPECT_EQ(touch_controls_look().x, -10.0f);  // only this frame's part
    f.update();
    EXPECT_EQ(touch_controls_look().x, 0.0f);
}

TEST_F(TouchControls, TheyShowFromATouchUntilAKeyAClickOrTheWheelAndTheOptionDecides) {
    Fingers f;
    f.update();
    EXPECT_FALSE(touch_controls_shown());
    // A tap's own left button is no click.
    f.down(1, 250, 750).move(1, 250, 700).other(InputKind::ButtonPress, 0, INPUT_MOD_TOUCH).update();
    EXPECT_TRUE(touch_controls_shown());
    f.other(InputKind::KeyPress, KEY_W).update();
    EXPECT_FALSE(touch_controls_shown());
    // Hiding releases the joystick even though finger 1 is still listed as down.
    EXPECT_EQ(movement().y, 0.0f);  // hidden, they let go
    f.down(2, 500, 300).update();
    ASSERT_TRUE(touch_controls_shown());
    f.other(InputKind::ButtonPress, 0).update();
    EXPECT_FALSE(touch_controls_shown());
    // The new finger shows the controls again, and the wheel in the next frame hides them.
    f.down(3, 500, 300).update();
    f.input.wheel = 1.0f;
    f.update();
    EXPECT_FALSE(touch_controls_shown());

    {
        // With the option off, touches neither show the controls nor press buttons.
        const TouchMode off(TOUCH_CONTROLS_OFF);
        Fingers touched;
        touched.down(1, 850, 700).update();
        EXPECT_FALSE(touch_controls_shown());
        EXPECT_FALSE(touch_controls_jump_pressed());
    }
    {
        const TouchMode on(TOUCH_CONTROLS_ON);
        Fingers keys;
        // With the option on, a key press does not hide them.
        keys.other(InputKind::KeyPress, KEY_W).update();
        EXPECT_TRUE(touch_controls_shown());
        // The manifest's switch does not hide what the player asked for.
        apply(R"({"touch_controls": {"enabled": false}})");
        keys.down(1, 850, 700).update();
        EXPECT_TRUE(touch_controls_jump_pressed());
    }
    // In auto, the manifest's switch keeps them away.
    Fingers touched;
    touched.down(2, 850, 700).update();
    EXPECT_FALSE(touch_controls_shown());
    EXPECT_FALSE(touch_controls_jump_pressed());
}
