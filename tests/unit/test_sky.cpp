#include "camera.h"
#include "sky.h"

#include <gtest/gtest.h>
#include <raylib.h>

namespace {

Camera3D camera_at(Vector3 position, Vector3 target) {
    Camera3D camera = perspective_camera(position, target, 60.0f);
    return camera;
}

// Screen position (origin top-left) of a direction on the dome.
Vector2 dome_to_screen(const float* m, Vector3 d, int width, int height) {
    const float clip[4] = {
        m[0] * d.x + m[4] * d.y + m[8] * d.z + m[12],
        m[1] * d.x + m[5] * d.y + m[9] * d.z + m[13],
        m[2] * d.x + m[6] * d.y + m[10] * d.z + m[14],
        m[3] * d.x + m[7] * d.y + m[11] * d.z + m[15],
    };
    return {(clip[0] / clip[3] + 1.0f) * 0.5f * width, (1.0f - clip[1] / clip[3]) * 0.5f * height};
}

}  // namespace

// A direction on the dome lands where raylib's 3-D mode puts a world point in
// that direction from the camera, wherever the camera stands: the sky's
// horizon lines up with the world's, and the sky never falls behind.
TEST(SkyMatrix, PutsEachDirectionWhereRaylibsCameraSeesIt) {
    struct Case {
        const char* what;
        Camera3D camera;
        int width, height;
    } cases[] = {
        {"level at the origin", camera_at({0, 0, 0}, {0, 0, 1}), 1024, 768},
        {"far away, turned and looking up", camera_at({900, 300, -4000}, {901, 300.6f, -3999.2f}), 1024, 768},
        {"looking down into a square view", camera_at({5, 52, 7}, {5.3f, 51.2f, 7.4f}), 256, 256},
    };
    for (const Case& c : cases) {
        float m[16];
        sky_matrix(c.camera, static_cast<float>(c.width) / static_cast<float>(c.height), m);
        const Vector3 forward = {c.camera.target.x - c.camera.position.x, c.camera.target.y - c.camera.position.y,
                                 c.camera.target.z - c.camera.position.z};
        const Vector3 offsets[] = {{0, 0, 0}, {0.3f, 0.1f, -0.2f}, {-0.4f, 0.3f, 0.1f}, {0.2f, -0.35f, 0.3f}};
        for (const Vector3& o : offsets) {
            const Vector3 d = {forward.x + o.x, forward.y + o.y, forward.z + o.z};
            const Vector3 far_point = {c.camera.position.x + 50 * d.x, c.camera.position.y + 50 * d.y,
                                       c.camera.position.z + 50 * d.z};
            const Vector2 expected = GetWorldToScreenEx(far_point, c.camera, c.width, c.height);
            const Vector2 got = dome_to_screen(m, d, c.width, c.height);
            EXPECT_NEAR(got.x, expected.x, 0.05f) << c.what << " offset " << o.x << "," << o.y << "," << o.z;
            EXPECT_NEAR(got.y, expected.y, 0.05f) << c.what << " offset " << o.x << "," << o.y << "," << o.z;
        }
    }
}
