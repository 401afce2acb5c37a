#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A session with the local player (id 0 until the server names it) alone.
class PlayerTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&model, 0, sizeof model);
        model.world.player_count = 1;
    }

    void add_remotes(std::initializer_list<int> ids) {
        for (int id : ids) ASSERT_NE(add_player_at(&model.world, id, 0, 0, 0, 0, 0, 1.0), nullptr);
    }

    static void expect_pose(const PlayerState& s, float x, float y, float z, float yaw, float pitch) {
        EXPECT_NEAR(s.x, x, 1e-4);
        EXPECT_NEAR(s.y, y, 1e-4);
        EXPECT_NEAR(s.z, z, 1e-4);
        EXPECT_NEAR(s.yaw, yaw, 1e-4);
        EXPECT_NEAR(s.pitch, pitch, 1e-4);
    }
};

TEST_F(PlayerTable, AFirstSampleShowsThePlayerAtItsPoseWithoutGliding) {
    // Leftovers of an earlier occupant of the slot must not leak into the glide.
    model.world.players[1].to_state = {90, 90, 90, 3, 1, 0.5f};
    Player* p = add_player_at(&model.world, 5, 1, 2, 3, 0.5f, 0.25f, 10.0);
    ASSERT_EQ(p, &model.world.players[1]);
    EXPECT_EQ(model.world.player_count, 2);
    EXPECT_STREQ(p->name, "player5");
    EXPECT_EQ(find_player(&model.world, 5), p);
    interpolate_player_at(p, 10.0);
    expect_pose(p->state, 1, 2, 3, 0.5f, 0.25f);
    interpolate_player_at(p, 10.05);
    expect_pose(p->state, 1, 2, 3, 0.5f, 0.25f);
}

TEST_F(PlayerTable, TheGlideTakesTheTimeBetweenSamplesHeldWithinATenthAndOneSecond) {
    struct Case {
        double first, second, probe;
        float expected_fraction;
    } cases[] = {
        {10.0, 10.5, 10.5, 0.0f},   // starts from the older sample when the new one arrives
        {10.0, 10.5, 10.75, 0.5f},  // 0.5 s apart: half way after 0.25 s
        {10.0, 10.5, 11.0, 1.0f},
        {10.0, 10.5, 12.0, 1.0f},   // then rests at the newest sample
        {10.0, 10.0, 10.05, 0.5f},  // same frame: counts as 0.1 s
        {10.0, 10.0, 10.1, 1.0f},
        {10.0, 13.0, 13.5, 0.5f},   // 3 s apart: the glide takes 1 s
        {10.0, 13.0, 14.0, 1.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        Player* p = add_player_at(&model.world, 6, 0, 50, 0, 0, 0, c.first);
        update_player_at(p, 4, 54, -8, 1, 0.5f, c.second);
        interpolate_player_at(p, c.probe);
        const float f = c.expected_fraction;
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " at " << c.probe);
        expect_pose(p->state, 4 * f, 50 + 4 * f, -8 * f, f, 0.5f * f);
    }
}

TEST_F(PlayerTable, TheHeadingGlidesTheShortWayAcrossZero) {
    struct Case {
        float first, second, unwrapped_first;
    } cases[] = {
        {6.2f, 0.1f, 6.2f - 6.2831855f},
        {0.1f, 6.2f, 0.1f + 6.2831855f},
        {1.0f, 2.0f, 1.0f},  // no wrap needed
    };
    for (const Case& c : cases) {
        SetUp();
        Player* p = add_player_at(&model.world, 3, 0, 0, 0, c.first, 0, 1.0);
        update_player_at(p, 0, 0, 0, c.second, 0, 1.5);
        EXPECT_NEAR(p->from_state.yaw, c.unwrapped_first, 1e-5) << c.first << " -> " << c.second;
        EXPECT_FLOAT_EQ(p->to_state.yaw, c.second);
        interpolate_player_at(p, 1.75);
        EXPECT_NEAR(p->state.yaw, (c.unwrapped_first + c.second) / 2, 1e-5);
    }
}

// A player walking along x at 5 units a second, sending ten samples a second,
// seen at 60 frames a second.
constexpr double WALK_START = 10.0;
constexpr float WALK_STEP = 0.5f;  // between two samples
constexpr double FRAME = 1.0 / 60.0;

struct Arrival {
    double at;
    float x;
};

std::vector<Arrival> walk_arriving(int samples, double (*arrival)(int)) {
    std::vector<Arrival> walk;
    for (int k = 0; k < samples; k++) walk.push_back({arrival(k), WALK_STEP * k});
    return walk;
}

std::vector<Arrival> evenly(int samples) {
    return walk_arriving(samples, [](int k) { return WALK_START + 0.1 * k; });
}

std::vector<Arrival> followed_by(std::vector<Arrival> walk, Arrival next) {
    walk.push_back(next);
    return walk;
}

struct Frame {
    double at;
    float x;
};

// Each frame: the samples that arrived by then, then the shown pose.
std::vector<Frame> play(const std::vector<Arrival>& arrivals) {
    std::memset(&model, 0, sizeof model);
    model.world.player_count = 1;
    Player* p = nullptr;
    std::vector<Frame> frames;
    size_t next = 0;
    for (int f = 0;; f++) {
        const double now = WALK_START + f * FRAME;
        if (now > arrivals.back().at + 1e-9) break;
        for (; next < arrivals.size() && arrivals[next].at <= now + 1e-9; next++) {
            const Arrival& a = arrivals[next];
            if (p) {
                update_player_at(p, a.x, 50, 0, 0, 0, a.at);
            } else {
                p = add_player_at(&model.world, 4, a.x, 50, 0, 0, 0, a.at);
            }
        }
        interpolate_player_at(p, now);
        frames.push_back({now, p->state.x});
    }
    return frames;
}

// From `settled` on the player moves every frame, never faster or slower than
// 1.5 times its median pace.
void expect_steady_walk(const std::vector<Frame>& frames, double settled) {
    std::vector<float> paces;
    for (size_t f = 1; f < frames.size(); f++) {
        if (frames[f - 1].at >= settled) paces.push_back(frames[f].x - frames[f - 1].x);
    }
    ASSERT_GT(paces.size(), 30u);
    std::vector<float> sorted = paces;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const float median = sorted[sorted.size() / 2];
    for (size_t i = 0; i < paces.size(); i++) {
        EXPECT_GT(paces[i], 0.0f) << "frame " << i << " after settling";
        EXPECT_LE(paces[i], 1.5f * median) << "frame " << i << " after settling";
        EXPECT_GE(paces[i], median / 1.5f) << "frame " << i << " after settling";
    }
}

TEST(PlayerPlayback, SamplesArePlayedBackSteadilyUnlessFarLateOrFarAway) {
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        double settled;  // the walk is steady from then on; 0: not checked
        double lag;      // every frame shows the walk this late; 0: not checked
        double probe;    // the first frame from then on shows `probe_x`; 0: none
        float probe_x;
    };
    const float rest = WALK_STEP * 10;  // where the walk of eleven samples ends
    const Case cases[] = {
        {"even samples glide over the gap between them: the walk one gap late", evenly(40), WALK_START + 0.1, 0.1, 0, 0},
        {"samples arriving in pairs 200 ms apart still show a steady walk",
         walk_arriving(60, [](int k) { return WALK_START + 0.2 * (k / 2) + (k % 2) * 0.005; }), WALK_START + 1.0, 0,
         0, 0},
        {"a sample 0.6 s after the playback came to rest is shown at once",
         followed_by(evenly(11), {WALK_START + 1.7, rest + 1}), 0, 0, WALK_START + 1.7, rest + 1},
        {"a sample 0.2 s after the playback came to rest glides on from there",
         followed_by(evenly(11), {WALK_START + 1.3, rest + 1}), 0, 0, WALK_START + 1.3, rest},
        {"a sample more than 10 units away is shown at once", followed_by(evenly(11), {WALK_START + 1.1, rest + 10.5f}),
         0, 0, WALK_START + 1.1, rest + 10.5f},
        {"a sample 9.5 units away glides", followed_by(evenly(11), {WALK_START + 1.1, rest + 9.5f}), 0, 0,
         WALK_START + 1.1, rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Frame> frames = play(c.arrivals);
        if (c.settled > 0) expect_steady_walk(frames, c.settled);
        for (const Frame& f : frames) {
            if (c.lag > 0) {
                const double walked = std::max(0.0, (f.at - c.lag - WALK_START) * 10 * WALK_STEP);
                ASSERT_NEAR(f.x, walked, 1e-3) << "at " << f.at;
            }
        }
        if (c.probe > 0) {
            auto shown = std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.at >= c.probe - 1e-9; });
            ASSERT_NE(shown, frames.end());
            EXPECT_NEAR(shown->x, c.probe_x, 1e-4);
        }
    }
}

TEST_F(PlayerTable, AFullTableLeavesANewPlayerOut) {
    for (int id = 1; id < PLAYER_CAPACITY; id++) add_player_at(&model.world, id, 0, 0, 0, 0, 0, 1.0);
    ASSERT_EQ(model.world.player_count, PLAYER_CAPACITY);
    GameModel before;
    std::memcpy(&before, &model, sizeof model);
    EXPECT_EQ(add_player_at(&model.world, 500, 1, 2, 3, 0, 0, 2.0), nullptr);
    EXPECT_EQ(std::memcmp(&before, &model, sizeof model), 0);
    EXPECT_EQ(find_player(&model.world, 500), nullptr);
}

TEST_F(PlayerTable, RemovingAPlayerMovesTheLastSlotIntoItsPlace) {
    add_remotes({10, 11, 12, 13});
    delete_player(&model.world, 11);
    EXPECT_EQ(model.world.player_count, 4);
    EXPECT_EQ(model.world.players[2].id, 13);
    EXPECT_STREQ(model.world.players[2].name, "player13");
    EXPECT_EQ(find_player(&model.world, 11), nullptr);

    delete_player(&model.world, 13);  // now in slot 2, the last is 12
    EXPECT_EQ(model.world.player_count, 3);
    EXPECT_EQ(model.world.players[2].id, 12);

    delete_player(&model.world, 12);  // the last slot itself
    EXPECT_EQ(model.world.player_count, 2);
    delete_player(&model.world, 99);  // unknown
    EXPECT_EQ(model.world.player_count, 2);
    EXPECT_EQ(model.world.players[1].id, 10);
}

TEST_F(PlayerTable, FindingFollowsTheServersOrderAndTheLocalSlotWinsASharedId) {
    add_remotes({10, 11, 12});
    for (int id : {10, 11, 12, 10, 12, 11}) EXPECT_EQ(find_player(&model.world, id)->id, id);
    EXPECT_EQ(find_player(&model.world, 11), &model.world.players[2]);
    // A U line may give the local player a remote's id: the first slot is found.
    model.world.players[0].id = 12;
    EXPECT_EQ(find_player(&model.world, 12), &model.world.players[0]);
    delete_player(&model.world, 11);  // 12 moves into slot 2, where the next look-up would start
    model.world.players[0].id = 0;
    EXPECT_EQ(find_player(&model.world, 11), nullptr);
    EXPECT_EQ(find_player(&model.world, 12), &model.world.players[2]);
}

// The look-up's hint is the module's, the tables are the callers': one
// table's hint never finds a player in another, and the game record is left
// alone when another table is handed in.
TEST_F(PlayerTable, EachOperationWorksOnTheTableItIsHanded) {
    add_remotes({10, 11});
    GameModel before;
    std::memcpy(&before, &model, sizeof model);
    WorldState other = {};
    other.player_count = 1;
    Player* p = add_player_at(&other, 11, 1, 2, 3, 0, 0, 1.0);
    ASSERT_EQ(p, &other.players[1]);
    EXPECT_EQ(find_player(&other, 11), p);
    EXPECT_EQ(find_player(&other, 10), nullptr);
    delete_player(&other, 11);
    EXPECT_EQ(other.player_count, 1);
    delete_all_players(&other);
    EXPECT_EQ(other.player_count, 0);
    EXPECT_EQ(std::memcmp(&before, &model, sizeof model), 0);
    EXPECT_EQ(find_player(&model.world, 11), &model.world.players[2]);
}

TEST_F(PlayerTable, TheLocalSlotIsNeverRemoved) {
    add_remotes({4, 5});
    delete_player(&model.world, 0);  // before the server named the local player
    EXPECT_EQ(model.world.player_count, 3);
    EXPECT_EQ(model.world.players[0].id, 0);

    model.world.players[0].id = 7;
    delete_player(&model.world, 7);
    EXPECT_EQ(model.world.player_count, 3);
    EXPECT_EQ(model.world.players[0].id, 7);

    delete_player(&model.world, 4);
    EXPECT_EQ(model.world.player_count, 2);
    EXPECT_EQ(model.world.players[1].id, 5);

    delete_all_players(&model.world);
    EXPECT_EQ(model.world.player_count, 0);
    EXPECT_EQ(find_player(&model.world, 7), nullptr);
}

TEST(PlayerIntersectsBlock, CoversTheRoundedCellAndTheCellsBelowIt) {
    struct Case {
        int height;
        float x, y, z;
        int hx, hy, hz, expected;
    } cases[] = {
        {2, 3.4f, 10.5f, -2.5f, 3, 11, -3, 1},  // halves round away from zero
        {2, 3.4f, 10.5f, -2.5f, 3, 10, -3, 1},
        {2, 3.4f, 10.5f, -2.5f, 3, 9, -3, 0},
        {2, 3.4f, 10.5f, -2.5f, 3, 12, -3, 0},
        {2, 3.4f, 10.5f, -2.5f, 4, 11, -3, 0},
        {2, 3.4f, 10.5f, -2.5f, 3, 11, -2, 0},
        {1, 3.4f, 10.5f, -2.5f, 3, 10, -3, 0},
        {3, 3.4f, 10.5f, -2.5f, 3, 9, -3, 1},
        {0, 3.4f, 10.5f, -2.5f, 3, 11, -3, 0},
        {-1, 3.4f, 10.5f, -2.5f, 3, 11, -3, 0},
        {2, 3e10f, 0, 0, 0, 0, 0, 0},  // far beyond int range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(player_intersects_block(c.height, c.x, c.y, c.z, c.hx, c.hy, c.hz), c.expected)
            << "height " << c.height << " cell " << c.hx << "," << c.hy << "," << c.hz;
    }
}

}  // namespace
