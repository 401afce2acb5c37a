#include "characters.h"
#include "raylib_compat.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// At (0, 50, 0) looking along +z, as the game's cameras do.
Camera3D camera_looking_along_z() {
    Camera3D c = perspective_camera(Vector3{0.0f, 50.0f, 0.0f}, Vector3{0.0f, 50.0f, 1.0f}, 60.0f);
    return c;
}

}  // namespace

TEST(Characters, TheLocalModelComesFromTheClassTableAndRemoteOnesFromTheIdParity) {
    struct Case {
        const char* class_name;
        const char* key;
    } classes[] = {
        {"Guerrero", "remy_full"}, {"Mago", "kachujin_full"}, {"Picaro", "kachujin_full"},
        {"Arquero", "remy_full"},  {"", "remy_full"},         {"MAGO", "remy_full"},
    };
    for (const Case& c : classes) EXPECT_STREQ(local_character_model_key(c.class_name), c.key) << c.class_name;
    EXPECT_STREQ(remote_character_model_key(2), "remy_full");
    EXPECT_STREQ(remote_character_model_key(7), "kachujin_full");
    EXPECT_STREQ(remote_character_model_key(0), "remy_full");
    EXPECT_STREQ(remote_character_model_key(-3), "kachujin_full");
}

TEST(Characters, OnlyThoseNearEnoughAndNotBehindTheCameraAreDrawn) {
    const Camera3D camera = camera_looking_along_z();
    struct Case {
        Vector3 eye;
        bool seen;
    } cases[] = {
        {{0, 50, 10}, true},     // ahead
        {{30, 50, 1}, true},     // far to the side, still in front
        {{0, 50, 95}, true},     // inside the draw distance
        {{0, 50, 97}, false},    // beyond it
        {{0, 50, -10}, false},   // behind
        {{0, 50, -0.5f}, true},  // beside the camera, partly in view
    };
    for (const Case& c : cases) {
        EXPECT_EQ(character_in_view(camera, c.eye, CHARACTER_DRAW_DISTANCE), c.seen)
            << c.eye.x << "," << c.eye.y << "," << c.eye.z;
    }
}

TEST(Characters, NameTagsShowAboveTheHeadOnlyInFrontAndWithin32Units) {
    const Camera3D camera = camera_looking_along_z();
    Vector2 at = {};
    ASSERT_TRUE(name_tag_anchor(camera, {0, 50, 10}, 1024, 768, &at));
    EXPECT_NEAR(at.x, 512.0f, 0.5f);
    EXPECT_LT(at.y, 384.0f);  // above the middle: the tag floats over the head

    Vector2 untouched = {-1, -1};
    struct Case {
        Vector3 eye;
        const char* why;
    } hidden[] = {
        {{0, 50, 33}, "further than 32 units"},
        {{0, 50, -5}, "behind the camera"},
        {{0, 49.5f, 0}, "at the camera itself"},
        {{20, 50, 2}, "beside the camera, off screen"},
    };
    for (const Case& c : hidden) {
        EXPECT_FALSE(name_tag_anchor(camera, c.eye, 1024, 768, &untouched)) << c.why;
    }
    EXPECT_EQ(untouched.x, -1.0f);
}

TEST(Characters, ATagThatWouldCoverANearerOneIsLeftOut) {
    const Rectangle boxes[] = {
        {100, 100, 80, 24},  // nearest
        {150, 110, 80, 24},  // covers the nearest
        {300, 100, 80, 24},  // clear of everything
        {170, 130, 80, 24},  // would cover the second, which is not shown: clear of the first
        {0, 0, 0, 24},       // an empty name
    };
    bool shown[5];
    EXPECT_EQ(name_tags_declutter(boxes, 5, shown), 3);
    EXPECT_TRUE(shown[0]);
    EXPECT_FALSE(shown[1]);
    EXPECT_TRUE(shown[2]);
    EXPECT_TRUE(shown[3]);
    EXPECT_FALSE(shown[4]);
}
