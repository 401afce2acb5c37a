/*
 * Tests parse_buffer_at, which applies a buffer of comma-separated server lines to a WorldState at
 * a given time and reports whether the frame loop must restart its clocks. Each buffer case sets
 * up the global model, builds the expected state from a copy of it, parses, and then compares the
 * whole model, so any change a line is not meant to make shows up. Two more tests check that only
 * the world handed in changes, and that headings from the server are wrapped and clamped before
 * they reach a player's samples.
 */
#include "base.h"
#include "game_state.h"
#include "height_grid.h"
#include "player.h"
#include "server_lines.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The parse time: new samples are stamped with it, and the E line's clock offset is the server's
// elapsed time minus it.
constexpr double NOW = 10.0;

// Leaves one slot in use, so slot 0 is the local player with id 0 and there are no remotes.
void reset_model() {
    std::memset(&model, 0, sizeof model);
    model.world.player_count = 1;
}

std::string describe(const PlayerState& s) {
    return testing::PrintToString(std::vector<float>{s.x, s.y, s.z, s.yaw, s.pitch, s.time});
}

// Spells out a player's poses and playback for the failure message when a slot differs.
std::string describe(const Player& p) {
    return "id " + std::to_string(p.id) + " '" + p.name + "' state " + describe(p.state) + " from " +
           describe(p.from_state) + " to " + describe(p.to_state) + ", " + std::to_string(p.sample_count) +
           " samples, average gap " + std::to_string(p.average_gap);
}

// The field comparisons come first so a failure names what differs; the final memcmp of the whole
// model catches any field they do not cover.
void expect_same_model(const GameModel& expected, const GameModel& actual) {
    EXPECT_EQ(actual.world.player_count, expected.world.player_count);
    for (int i = 0; i < PLAYER_CAPACITY; i++) {
        EXPECT_EQ(std::memcmp(&actual.world.players[i], &expected.world.players[i], sizeof(Player)), 0)
            << "slot " << i << ": " << describe(actual.world.players[i]) << "\n  expected "
            << describe(expected.world.players[i]);
    }
    for (int i = 0; i < INVENTORY_SIZE; i++) {
        EXPECT_EQ(actual.world.inventory[i].item, expected.world.inventory[i].item) << "inventory slot " << i;
        EXPECT_EQ(actual.world.inventory[i].count, expected.world.inventory[i].count) << "inventory slot " << i;
    }
    EXPECT_EQ(actual.world.day_seconds, expected.world.day_seconds);
    EXPECT_EQ(actual.world.day_clock_offset, expected.world.day_clock_offset);
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(GameModel)), 0) << "some other field changed";
}

// The playback a player's samples are expected to have set up.
void set_playback(Player& p, std::initializer_list<PlayerSample> samples, float average_gap) {
    // Overwrites the samples from index 0 and sets sample_count to the number given; later sample
    // slots keep what they held.
    p.sample_count = 0;
    for (const PlayerSample& sample : samples) p.samples[p.sample_count++] = sample;
    p.average_gap = average_gap;
}

// Sets only the local player's shown pose, with time 0.
void place_me(GameModel& m, float x, float y, float z) { m.world.players[0].state = {x, y, z, 0, 0, 0}; }

// Puts remote 5 in slot 1 and remote 6 in slot 2, both sampled at time 1.0.
void with_remotes_5_and_6(GameModel& m) {
    add_player_at(&m.world, 5, 1, 1, 1, 0, 0, 1.0);
    add_player_at(&m.world, 6, 2, 2, 2, 0, 0, 1.0);
}

struct BufferCase {
    const char* what;
    const char* text;
    void (*setup)(GameModel&);   // before parsing; may be null
    void (*expect)(GameModel&);  // turns a copy of the state before parsing into the expected one
    bool day_clock_set = false;  // the lines ask the frame loop to restart its clocks
};

const BufferCase BUFFER_CASES[] = {
    {"U names and places the local player, an exact 0 height means the ground",
     "U,7,10.5,0,3,1.2,0.1\n", nullptr,
     [](GameModel& m) {
         // A U line is id, x, y, z, yaw, pitch. A height of exactly 0 becomes 52, where the ground
         // puts the player in a world without a height grid, as the B case shows too.
         m.world.players[0].id = 7;
         m.world.players[0].state = {10.5f, 52, 3, 1.2f, 0.1f, 0};
     }},
    {"U keeps a height that is not exactly 0", "U,7,10.5,0.25,3,1.2,0.1\n", nullptr,
     [](GameModel& m) {
         m.world.players[0].id = 7;
         m.world.players[0].state = {10.5f, 0.25f, 3, 1.2f, 0.1f, 0};
     }},
    {"a carriage return before the line feed is harmless", "U,2,1,2,3,0,0\r\n", nullptr,
     [](GameModel& m) {
         // The trailing carriage return is dropped, so the last field still parses as 0.
         m.world.players[0].id = 2;
         m.world.players[0].state = {1, 2, 3, 0, 0, 0};
     }},
    {"a U line with missing or non-finite fields does nothing", "U,7,1,2\nU,7,nan,2,3,0,0\nU,7,1,inf,3,0,0\n",
     nullptr, [](GameModel&) {}},
    {"U and P lines with a position beyond 1e6 on an axis, or a non-finite P value, do nothing",
     "U,7,1000001,52,0,0,0\nU,7,0,-2e6,0,0,0\nU,7,0,52,1e7,0,0\n"
     "P,5,1e9,0,0,0,0\nP,5,0,-1000001,0,0,0\nP,5,0,0,3e6,0,0\n"
     "P,5,nan,0,0,0,0\nP,5,0,0,0,inf,0\nP,5,0,0,0,0,-inf\n",
     nullptr, [](GameModel&) {}},
    {"positions of exactly 1e6 on each axis are in the world",
     "U,7,1000000,-1e6,1e6,0,0\nP,5,-1e6,1000000,-1000000,0,0\n", nullptr,
     [](GameModel& m) {
         // Exactly 1e6 passes the range check on every axis, and -1e6 stays as a height because
         // only an exact 0 means the ground.
         m.world.players[0].id = 7;
         m.world.players[0].state = {1e6f, -1e6f, 1e6f, 0, 0, 0};
         m.world.player_count = 2;
         Player& five = m.world.players[1];
         five.id = 5;
         copy_text(five.name, "player5");
         // A first P sample for a new player fills both ends of the glide, stamped with NOW, and
         // starts the playback with that one sample and no average gap yet.
         five.from_state = five.to_state = {-1e6f, 1e6f, -1e6f, 0, 0, 10};
         set_playback(five, {{five.to_state, 10}}, 0);
     }},
    {"B on a cell of the body puts the player back on the ground", "B,0,0,4,51,9,1\n",
     [](GameModel& m) { place_me(m, 4.2f, 52.4f, 8.6f); }, [](GameModel& m) { m.world.players[0].state.y = 52; }},
    {"B on a cell below the body does nothing", "B,0,0,4,51,9,1\n",
     [](GameModel& m) { place_me(m, 4.2f, 54.0f, 8.6f); }, [](GameModel&) {}},
    {"P lines add players in order; two samples in one frame are both stored",
     "P,5,1,2,3,0.5,0\nP,6,4,5,6,0,0\nP,5,2,2,3,0.5,0\n", nullptr,
     [](GameModel& m) {
         // Lines apply in order: 5 takes slot 1, 6 takes slot 2, and the third line updates 5
         // instead of adding a slot.
         m.world.player_count = 3;
         Player& five = m.world.players[1];
         five.id = 5;
         copy_text(five.name, "player5");
         // from_state keeps the first sample and to_state takes the second, and both are stamped
         // 10.
         five.from_state = {1, 2, 3, 0.5f, 0, 10};
         five.to_state = {2, 2, 3, 0.5f, 0, 10};
         // The second glides in over the shortest glide.
         set_playback(five, {{five.from_state, 10}, {five.to_state, 10.1f}}, 0.1f);
         Player& six = m.world.players[2];
         six.id = 6;
         copy_text(six.name, "player6");
         six.from_state = six.to_state = {4, 5, 6, 0, 0, 10};
         set_playback(six, {{six.to_state, 10}}, 0);
     }},
    {"P naming the local id only changes slot 0's samples", "P,7,1,2,3,0,0\n",
     [](GameModel& m) {
         m.world.players[0].id = 7;
         // The local player's earlier sample, ending at time 4.
         m.world.players[0].to_state = {9, 9, 9, 0, 0, 4};
     },
     [](GameModel& m) {
         // The earlier to_state becomes from_state, and the new sample restarts the playback on
         // its own; the local shown pose and the player count stay as they were.
         m.world.players[0].from_state = {9, 9, 9, 0, 0, 4};
         m.world.players[0].to_state = {1, 2, 3, 0, 0, 10};
         set_playback(m.world.players[0], {{m.world.players[0].to_state, 10}}, 0);
     }},
    {"D removes a player", "D,5\n", with_remotes_5_and_6,
     [](GameModel& m) {
         // The last slot moves into the removed one; the vacated slot 2 keeps its bytes in the
         // expected state, so the delete does not clear it.
         m.world.players[1] = m.world.players[2];
         m.world.player_count = 2;
     }},
    {"D naming the local player, or 0 before U, does nothing", "D,0\nU,7,0,52,0,0,0\nD,7\n", with_remotes_5_and_6,
     [](GameModel& m) {
         // Neither D touches the local slot or the remotes; only the U line's id and its ground
         // height change.
         m.world.players[0].id = 7;
         m.world.players[0].state.y = 52;
     }},
    {"I with count 0 empties the slot", "I,3,12,0\n", [](GameModel& m) { m.world.inventory[3] = {12, 5}; },
     [](GameModel& m) { m.world.inventory[3] = {0, 0}; }},
    {"I with a count fills the slot; slots beyond the inventory do nothing", "I,3,12,5\nI,36,1,1\nI,-1,1,1\n",
     nullptr, [](GameModel& m) { m.world.inventory[3] = {12, 5}; }},
    {"E sets the day length, the day clock to the server's, and asks for a clock reset", "E,12345.5,600\n",
     nullptr,
     [](GameModel& m) {
         // The offset makes NOW plus offset equal the server's elapsed time: 10 + 12335.5 =
         // 12345.5.
         m.world.day_seconds = 600;
         m.world.day_clock_offset = 12345.5 - NOW;
     },
     true},
    {"E with day length 0 freezes the day", "E,1,0\n", [](GameModel& m) { m.world.day_seconds = 600; },
     [](GameModel& m) {
         // A day length of 0 is stored as given, replacing the 600 set up before.
         m.world.day_seconds = 0;
         m.world.day_clock_offset = 1 - NOW;
     },
     true},
    {"E with an elapsed time no clock can hold keeps the window's clock", "E,inf,600\nE,1e300,600\n",
     [](GameModel& m) { m.world.day_clock_offset = 50; },
     [](GameModel& m) {
         // Neither elapsed time is taken, so the offset goes back to 0 instead of keeping the 50
         // set up, while the day length and the clock reset still apply.
         m.world.day_seconds = 600;
         m.world.day_clock_offset = 0;
     },
     true},
    {"N renames to the first word, at most 31 characters; unknown ids do nothing",
     "N,6,Ana Maria\nN,5,abcdefghijklmnopqrstuvwxyz0123456789\nN,99,Nadie\n", with_remotes_5_and_6,
     [](GameModel& m) {
         // Slot 2 holds player 6 and slot 1 holds player 5; the 36-character name keeps its first
         // 31, and each renamed player is marked named, while id 99 changes nothing.
         copy_text(m.world.players[2].name, "Ana");
         copy_text(m.world.players[1].name, "abcdefghijklmnopqrstuvwxyz01234");
         m.world.players[1].named = m.world.players[2].named = true;
     }},
    {"a name longer than 31 bytes is cut between two characters",
     "N,5,\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1z\n",
     with_remotes_5_and_6,
     [](GameModel& m) {
         // Sixteen two-byte characters and a z make 33 bytes; keeping 31 would split the sixteenth
         // character, so the name keeps fifteen of them, 30 bytes.
         std::string fifteen;
         for (int i = 0; i < 15; i++) fifteen += "\xc3\xb1";
         copy_text(m.world.players[1].name, fifteen.c_str());
         m.world.players[1].named = true;
     }},
    {"chat, sign, light, key, redraw and HUD lines leave the game state alone",
     "T,hola, mundo\nS,1,2,3,4,5,6,a sign\nS,1,2,3,4,5,6\nL,1,2,3,4,5,6\nK,1,2,3\nR,1,2\nH,health,75.5\n"
     "H,health,lots\nH,an_id_that_is_longer_than_31_chars,1\n",
     nullptr, [](GameModel&) {}},
    {"empty, carriage-return-only, unknown and malformed lines are skipped and later lines handled",
     "\n\n\r\nZ,1,2\ngarbage\nP,5\nD\nI,4\nE,12\n,\nI,3,12,5\n", nullptr,
     [](GameModel& m) { m.world.inventory[3] = {12, 5}; }},
    {"an empty text does nothing", "", nullptr, [](GameModel&) {}},
};

TEST(ParseBuffer, AppliesEachKnownLineAndNothingElse) {
    for (const BufferCase& c : BUFFER_CASES) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh model, runs its setup, and derives the expected model from
        // a copy taken before parsing.
        reset_model();
        if (c.setup) c.setup(model);
        GameModel expected;
        std::memcpy(&expected, &model, sizeof model);
        c.expect(expected);
        // A writable copy that keeps its terminating null, since parse_buffer_at takes a non-const
        // pointer.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        EXPECT_EQ(parse_buffer_at(text.data(), &model.world, NOW).day_clock_set, c.day_clock_set);
        expect_same_model(expected, model);
    }
}

// Every kind of line that changes the world changes the one handed in, the
// ground under the local player included, and nothing of the game record.
TEST(ParseBuffer, ChangesTheWorldItIsHandedAndNothingElse) {
    reset_model();
    GameModel before;
    std::memcpy(&before, &model, sizeof model);
    // Every column of the 16 by 16 grid is 60 high, so the ground under the local player is 60
    // whatever its cell.
    constexpr float TERRAIN_TOP = 60.0f;
    HeightGrid terrain;
    terrain.columns = terrain.rows = 16;
    terrain.heights.assign(16 * 16, TERRAIN_TOP);
    WorldState world = {};
    world.player_count = 1;
    world.terrain_heights = &terrain;
    // The B line names cell 1,70,3, the cell the local player at height 70.4 rounds to, so it is
    // put back on the ground of this world's grid rather than at 52. P,6 is added and then removed
    // by D, which leaves two slots.
    char text[] = "P,5,1,2,3,0,0\nP,6,4,5,6,0,0\nD,6\nN,5,ana\nI,3,12,5\nE,100,600\n"
                  "U,7,1,70.4,3,0,0\nB,0,0,1,70,3,1\n";
    EXPECT_TRUE(parse_buffer_at(text, &world, NOW).day_clock_set);
    EXPECT_EQ(world.players[0].id, 7);
    EXPECT_FLOAT_EQ(world.players[0].state.y, TERRAIN_TOP + EYE_HEIGHT + BACK_ON_THE_GROUND);
    ASSERT_EQ(world.player_count, 2);
    EXPECT_EQ(world.players[1].id, 5);
    EXPECT_STREQ(world.players[1].name, "ana");
    EXPECT_EQ(world.inventory[3].count, 5);
    EXPECT_EQ(world.day_seconds, 600);
    EXPECT_EQ(world.day_clock_offset, 100 - NOW);
    EXPECT_EQ(std::memcmp(&before, &model, sizeof model), 0);
}

// A heading from the server may be any finite number: it is held within one
// turn and within straight up and down, so that the arrow keys still turn
// the local player and a glide between two remote samples stays finite.
TEST(ParseBuffer, HoldsEveryHeadingWithinATurnAndStraightUpOrDown) {
    // A whole turn and a quarter turn as floats: every yaw must end up in [0, turn) and every
    // pitch in [-quarter, quarter].
    const float turn = 6.2831855f, quarter = 1.5707964f;
    struct Case {
        const char* yaw;
        const char* pitch;
        float expected_yaw;  // negative: anywhere within the turn
        float expected_pitch;
    } cases[] = {
        {"1.2", "0.1", 1.2f, 0.1f},
        {"-1", "2", turn - 1, quarter},
        {"7", "-5", 7 - turn, -quarter},
        {"-1e-8", "1.5707964", 0.0f, quarter},  // a hair below 0 wraps to 0, not to a whole turn
        {"1e30", "1e30", -1, quarter},
        {"-3.4e38", "-3.4e38", -1, -quarter},
        {"3.4e38", "-1e-30", -1, -1e-30f},
    };
    // Yaw -1 wraps to turn - 1 and 7 to 7 - turn; pitches past a quarter clamp to it, and the tiny
    // pitch -1e-30 is kept as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
        reset_model();
        const std::string pose = std::string(c.yaw) + "," + c.pitch + "\n";
        // U sets the local pose. The first P sample for 5 carries the most negative yaw, and the
        // second, in the same frame, carries the case's heading, so to_state holds that heading's
        // wrapped value.
        const std::string lines = "U,7,1,2,3," + pose + "P,5,1,2,3,-3.4e38,0\nP,5,1,2,3," + pose;
        std::vector<char> text(lines.begin(), lines.end());
        text.push_back('\0');
        parse_buffer_at(text.data(), &model.world, NOW);
        const Player& me = model.world.players[0];
        Player* five = find_player(&model.world, 5);
        ASSERT_NE(five, nullptr);
        // The local player's pose and player 5's newest sample must keep the same limits.
        for (const PlayerState& s : {me.state, five->to_state}) {
            if (c.expected_yaw >= 0) EXPECT_NEAR(s.yaw, c.expected_yaw, 1e-5);
            EXPECT_GE(s.yaw, 0.0f);
            EXPECT_LT(s.yaw, turn);
            EXPECT_FLOAT_EQ(s.pitch, c.expected_pitch);
        }
        interpolate_player_at(five, NOW + 0.05);  // half way from the first sample to the second
        // The first sample's extreme yaw was wrapped as well, so mixing it with the second gives a
        // finite heading no more than two turns from zero.
        EXPECT_TRUE(std::isfinite(five->state.yaw));
        EXPECT_LE(std::fabs(five->state.yaw), 2 * turn);
    }
}

}  // namespace
