/*
 * Tests for the character selection screen on a 1024 x 768 layout. char_select_step applies one
 * input to CharSelectState and returns the indices of the models it wants loaded. char_select_turn
 * spins the preview with elapsed time, and char_select_wrap breaks descriptions using a measuring
 * callback. char_select_confirm stores the chosen class and posts it only when logged in.
 * char_select_inputs_of splits a frame's events into separate steps.
 */
#include "base.h"
#include "char_select.h"
#include "content.h"
#include "game_state.h"
#include "http_test_server.h"
#include "input_poll.h"

#include <gtest/gtest.h>

namespace {

// Only the keys are set; the mouse fields stay zero and click stays false, so no button is hit.
CharSelectInput keys(bool left, bool right, bool enter = false, bool escape = false) {
    CharSelectInput in = {};
    in.left = left;
    in.right = right;
    in.enter = enter;
    in.escape = escape;
    return in;
}

CharSelectInput click(float x, float y) {
    CharSelectInput in = {};
    in.click = true;
    in.mouse_x = x;
    in.mouse_y = y;
    return in;
}

}  // namespace

TEST(CharSelect, ArrowsWrapBothWaysAndLoadEachNewSelectionsModel) {
    CharSelectState s = {};
    // From index 0, Left wraps to the last class, index 4, and returns 4 as the model to load.
    EXPECT_EQ(char_select_step(&s, keys(true, false), 1024, 768), std::vector<int>{4});
    EXPECT_STREQ(CLASSES[s.index].name, "Clerigo");
    EXPECT_EQ(char_select_step(&s, keys(false, true), 1024, 768), std::vector<int>{0});
    EXPECT_STREQ(CLASSES[s.index].name, "Guerrero");
    // Both in one frame: back where it was, two loads.
    EXPECT_EQ(char_select_step(&s, keys(true, true), 1024, 768), (std::vector<int>{4, 0}));
    EXPECT_EQ(s.index, 0);
    EXPECT_FALSE(s.done);
}

TEST(CharSelect, ButtonsAndKeysEndTheScreen) {
    // Buttons are half-open boxes. The left arrow takes (50, 354) but not x 110, and "Jugar" takes
    // x 412 up to but not 612 and y 668 up to but not 728.
    struct Case {
        CharSelectInput input;
        bool done;
        CharSelectResult result;
        int index;
    } cases[] = {
        {keys(false, false, true), true, CharSelectResult::Chosen, 0},
        {keys(false, false, true, true), true, CharSelectResult::Cancelled, 0},  // Escape wins
        {click(80, 384), false, CharSelectResult::Chosen, 4},                    // left arrow
        {click(950, 384), false, CharSelectResult::Chosen, 1},                   // right arrow
        {click(512, 700), true, CharSelectResult::Chosen, 0},                    // "Jugar"
        {click(512, 384), false, CharSelectResult::Chosen, 0},                   // the preview
        // Left and top edges are on a button, right and bottom edges are not.
        {click(50, 354), false, CharSelectResult::Chosen, 4},
        {click(110, 384), false, CharSelectResult::Chosen, 0},
        {click(412, 668), true, CharSelectResult::Chosen, 0},
        {click(612, 698), false, CharSelectResult::Chosen, 0},
        {click(512, 728), false, CharSelectResult::Chosen, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from index 0. An arrow changes the index without ending the screen,
        // while Enter or "Jugar" ends it as Chosen and Escape as Cancelled.
        CharSelectState s = {};
        char_select_step(&s, c.input, 1024, 768);
        EXPECT_EQ(s.done, c.done);
        EXPECT_EQ(s.result, c.result);
        EXPECT_EQ(s.index, c.index);
    }
}

TEST(CharSelect, ThePreviewTurnsThirtyDegreesASecondAndWraps) {
    CharSelectState s = {};
    s.angle = 359.8f;
    char_select_step(&s, CharSelectInput{}, 1024, 768);
    EXPECT_EQ(s.angle, 359.8f);  // input does not turn it
    // 359.8 plus 30 degrees a second over 1/60 s is 360.3, which wraps to 0.3; two more seconds
    // add 60 for 60.3.
    char_select_turn(&s, 1.0 / 60);
    EXPECT_NEAR(s.angle, 0.3f, 1e-4);
    char_select_turn(&s, 2.0);
    EXPECT_NEAR(s.angle, 60.3f, 1e-4);
}

TEST(CharSelect, DescriptionsWrapAtSpacesToTheWidthGiven) {
    // Width is 10 per byte, so an accented letter counts 20. "Sigilo y daño" is 14 bytes, or 140,
    // past 120, so "daño" starts a new line.
    const auto ten_a_letter = [](const std::string& text) { return static_cast<int>(text.size()) * 10; };
    struct Case {
        const char* what;
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"fits one line", "Sanación y apoyo.", 300, {"Sanación y apoyo."}},
        {"breaks at spaces", "Sigilo y daño crítico. Frágil", 120, {"Sigilo y", "daño", "crítico.", "Frágil"}},
        {"spaces run together", "  uno   dos  ", 200, {"uno dos"}},
        {"a word wider than a line is cut", "abcdefghijkl mn", 50, {"abcde", "fghij", "kl mn"}},
        {"nothing", "", 100, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(char_select_wrap(c.text, c.width, ten_a_letter), c.lines) << c.what;
}

TEST(CharSelect, ConfirmStoresTheClassAndPostsItOnlyWhenLoggedIn) {
    HttpTestServer server;
    // The content calls go to a local test server. The base URL and the global model are put back
    // at the end.
    content_set_base_url(server.url().c_str());
    model = GameModel{};
    copy_text(g->session.username, "ana");
    copy_text(g->session.session_token, "tok&en");

    testing::internal::CaptureStdout();
    // With logged_in still zero, confirm only logs and stores the class name, and the server sees
    // no request.
    char_select_confirm(&g->session, CLASSES[1]);  // not logged in: nothing posted
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[char_select] clase elegida: Mago (model=kachujin_full)\n");
    EXPECT_STREQ(g->session.selected_class, "Mago");
    EXPECT_EQ(server.last_request(), "");

    g->session.logged_in = 1;
    struct Case {
        int status;
        const char* log;
    } cases[] = {{200, "OK"}, {201, "FAIL"}, {500, "FAIL"}};
    for (const Case& c : cases) {
        server.respond(c.status, "");
        testing::internal::CaptureStdout();
        char_select_confirm(&g->session, CLASSES[0]);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("[char_select] /set-class POST: ") + c.log + "\n"), std::string::npos) << out;
        // The token's ampersand is sent as %26 so it cannot split the form fields.
        EXPECT_EQ(server.last_body(), "username=ana&token=tok%26en&class=Guerrero");
        EXPECT_EQ(server.last_request().rfind("POST /set-class ", 0), 0u);
    }
    content_set_base_url("http://127.0.0.1:8080");
    model = GameModel{};
}

TEST(CharSelectInputs, EachPressAndClickOfAFrameIsAStepOfItsOwn) {
    FrameInput frame = {};
    // Releases and the A key produce no step, so the two Right presses and the click on "Jugar"
    // give three steps.
    frame.events = {{InputKind::KeyPress, KEY_RIGHT, 0, 0, 0},   {InputKind::KeyRelease, KEY_RIGHT, 0, 0, 0},
                    {InputKind::KeyPress, KEY_RIGHT, 0, 0, 0},   {InputKind::KeyPress, KEY_A, 0, 0, 0},
                    {InputKind::ButtonPress, 0, 0, 512, 690}, {InputKind::ButtonRelease, 0, 0, 512, 690}};
    const std::vector<CharSelectInput> steps = char_select_inputs_of(frame, Vector2{1, 2});
    ASSERT_EQ(steps.size(), 3u);
    CharSelectState s = {};
    for (const CharSelectInput& in : steps) char_select_step(&s, in, 1024, 768);
    EXPECT_EQ(s.index, 2);  // two quick Right presses, then "Jugar" (412..612 x 668..728)
    EXPECT_TRUE(s.done);
    EXPECT_EQ(s.result, CharSelectResult::Chosen);
    // A frame with no events still yields one empty step.
    EXPECT_EQ(char_select_inputs_of(FrameInput{}, Vector2{1, 2}).size(), 1u);
}
