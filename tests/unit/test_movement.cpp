#include "movement.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(MotionVector, MatchesTheDirectionTable) {
    const float quarter = static_cast<float>(M_PI / 2);
    const float thirty = static_cast<float>(M_PI / 6);
    struct Case {
        const char* what;
        int flying, forward_back, sideways;
        float yaw, pitch;
        float x, y, z;
    } cases[] = {
        {"no keys", 0, 0, 0, 1.0f, 0.3f, 0, 0, 0},
        {"no keys flying", 1, 0, 0, 1.0f, 0.3f, 0, 0, 0},
        {"W at yaw 0", 0, -1, 0, 0, 0, 0, 0, -1},
        {"W and D at yaw 0", 0, -1, 1, 0, 0, 0.70710677f, 0, -0.70710677f},
        {"D looking straight up", 0, 0, 1, 0, quarter, 0, 0, 0},
        {"W looking straight up keeps full length", 0, -1, 0, 0, quarter, 0, 0, -1},
        {"flying W looking up 30 degrees", 1, -1, 0, 0, thirty, 0, 0.5f, -std::cos(thirty)},
        {"flying S looking up 30 degrees", 1, 1, 0, 0, thirty, 0, -0.5f, std::cos(thirty)},
        {"flying D stays level", 1, 0, 1, 0, thirty, 1, 0, 0},
    };
    for (const Case& c : cases) {
        float x, y, z;
        get_motion_vector(c.flying, c.forward_back, c.sideways, c.yaw, c.pitch, &x, &y, &z);
        EXPECT_NEAR(x, c.x, 1e-5) << c.what;
        EXPECT_NEAR(y, c.y, 1e-5) << c.what;
        EXPECT_NEAR(z, c.z, 1e-5) << c.what;
    }
}
