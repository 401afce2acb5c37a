/*
 * Exercises the HUD manifest parser and the element table it fills, which persists between calls,
 * hence the reset before and after each test. parse_hud_manifest sets the table and the on-off
 * switch from JSON text; hud_set_value updates an element by id; hud_get_elements copies out at
 * most the count asked for. Cases cover defaults, malformed input, values kept across reloads,
 * control characters, the 32-element cap and cut texts.
 */
#include "hud_config.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The vector is sized by the count hud_get_elements returns, not by the buffer.
std::vector<HudElement> elements() {
    HudElement out[HUD_MAX_ELEMENTS];
    int n = hud_get_elements(out, HUD_MAX_ELEMENTS);
    return std::vector<HudElement>(out, out + n);
}

// extra goes in unescaped after the quoted id, so callers pass ready JSON such as a comma and more
// fields.
std::string element_object(const std::string& id, const std::string& extra = "") {
    return "{\"id\": \"" + id + "\"" + extra + "}";
}

class HudConfig : public testing::Test {
protected:
    void SetUp() override { hud_config_reset(); }
    void TearDown() override { hud_config_reset(); }
};

}  // namespace

TEST_F(HudConfig, BeforeAnyManifestTheHudIsOnAndEmpty) {
    EXPECT_EQ(hud_is_enabled(), 1);
    EXPECT_TRUE(elements().empty());
    hud_set_value("hp", 1.0f);  // unknown ids change nothing
    EXPECT_TRUE(elements().empty());
}

// Six objects yield four elements: the last two have no id or an empty one. An omitted y reads 0,
// a missing or two-number colour reads white, and the type match is exact, so 'Counter' falls back
// to bar.
TEST_F(HudConfig, ReadsElementsWithTheirDefaults) {
    parse_hud_manifest(R"({"hud_enabled": true, "elements": [
        {"id":"hp","type":"bar","label":"Vida","x":0.5,"y":0.1,"width":200,"height":20,"color":[1,0,0]},
        {"id":"gold","type":"counter","x":0.9},
        {"id":"motd","type":"text","label":"Hola"},
        {"id":"big","type":"Counter","color":[0.2, 0.4]},
        {"type":"bar","label":"no id"},
        {"id":"",   "type":"bar"}
    ]})");
    std::vector<HudElement> e = elements();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_STREQ(e[0].id, "hp");
    EXPECT_EQ(e[0].type, HUD_BAR);
    EXPECT_STREQ(e[0].label, "Vida");
    EXPECT_FLOAT_EQ(e[0].x, 0.5f);
    EXPECT_FLOAT_EQ(e[0].width, 200);
    EXPECT_FLOAT_EQ(e[0].color[0], 1);
    EXPECT_FLOAT_EQ(e[0].color[1], 0);
    EXPECT_EQ(e[1].type, HUD_COUNTER);
    EXPECT_FLOAT_EQ(e[1].y, 0);
    EXPECT_FLOAT_EQ(e[1].color[2], 1);  // no colour: white
    EXPECT_EQ(e[2].type, HUD_TEXT);
    EXPECT_EQ(e[3].type, HUD_BAR);      // "Counter" is not "counter"
    EXPECT_FLOAT_EQ(e[3].color[0], 1);  // two numbers: white
    EXPECT_FLOAT_EQ(e[3].color[1], 1);
}

// Cases run in order without a reset; 'maybe' after a false gives 1, so each parse starts the
// switch at on rather than keeping the last value. An unbalanced ']' yields no elements, and a '{'
// inside a label string keeps only the element before it.
TEST_F(HudConfig, TheSwitchAndTheTableFollowEachManifest) {
    struct Case {
        const char* manifest;
        int enabled;
        size_t count;
    } cases[] = {
        {R"({"hud_enabled": false, "elements": [{"id":"a"},{"id":"b"}]})", 0, 2},
        {R"({"hud_enabled":"maybe", "elements": [{"id":"a"}]})", 1, 1},
        {R"({"elements": []})", 1, 0},
        {R"({"hud_enabled": false})", 0, 0},
        {R"({"elements": [{"id":"a"}, {"id":"b", "x": {"nested": 1}}, {"id":"c" )", 1, 0},  // unbalanced ']'
        {R"({"elements": [{"id":"a"}, {"id":"b", "label": "{" ]})", 1, 1},  // unbalanced object ends the loop
    };
    for (const Case& c : cases) {
        parse_hud_manifest(c.manifest);
        EXPECT_EQ(hud_is_enabled(), c.enabled) << c.manifest;
        EXPECT_EQ(elements().size(), c.count) << c.manifest;
    }
}

// Values are matched by id across a reload; a new id starts at 0.
TEST_F(HudConfig, ValuesSurviveAReloadThatKeepsTheId) {
    parse_hud_manifest(R"({"elements": [{"id":"hp"}]})");
    hud_set_value("hp", 0.5f);
    parse_hud_manifest(R"({"elements": [{"id":"hp"}, {"id":"mp"}]})");
    std::vector<HudElement> e = elements();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FLOAT_EQ(e[0].value, 0.5f);
    EXPECT_FLOAT_EQ(e[1].value, 0.0f);
    hud_set_value("mp", 3.0f);  // stored as it is: the drawing clamps
    EXPECT_FLOAT_EQ(elements()[1].value, 3.0f);
}

// Each control byte (newline, carriage return, escape, bell and DEL 0x7f) becomes '?', and
// printable bytes stay as they are.
TEST_F(HudConfig, IdsAndLabelsKeepOnlyPrintableText) {
    parse_hud_manifest("{\"elements\": [{\"id\": \"hp\n\x1b[2J\", \"label\": \"Vida\r\x7f\x1b]0;x\x07\"}]}");
    std::vector<HudElement> e = elements();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_STREQ(e[0].id, "hp??[2J");
    EXPECT_STREQ(e[0].label, "Vida???]0;x?");
}

// The leading object with an empty id is skipped, so the 32 kept are e0 to e31 and the last eight
// are dropped; asking for 3 returns 3.
TEST_F(HudConfig, TakesTheFirst32ElementsWithAnId) {
    std::string manifest = "{\"elements\": [" + element_object("");
    for (int i = 0; i < 40; i++) manifest += "," + element_object("e" + std::to_string(i));
    manifest += "]}";
    parse_hud_manifest(manifest.c_str());
    std::vector<HudElement> e = elements();
    ASSERT_EQ(e.size(), 32u);
    EXPECT_STREQ(e[0].id, "e0");
    EXPECT_STREQ(e[31].id, "e31");
    HudElement few[3];
    EXPECT_EQ(hud_get_elements(few, 3), 3);
}

// A 40-character id is cut to 31 characters and an 80-character label to 63.
TEST_F(HudConfig, LongTextsAreCutToTheirFields) {
    const std::string long_id(40, 'i');
    const std::string long_label(80, 'l');
    parse_hud_manifest(("{\"elements\": [{\"id\":\"" + long_id + "\",\"label\":\"" + long_label + "\"}]}").c_str());
    std::vector<HudElement> e = elements();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(std::string(e[0].id), long_id.substr(0, 31));
    EXPECT_EQ(std::string(e[0].label), long_label.substr(0, 63));
}
