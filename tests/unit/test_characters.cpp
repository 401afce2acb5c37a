#include "camera.h"
#include "characters.h"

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

TEST(Characters, OnlyThoseNearEnoughAndInTheViewAreDrawn) {
    const Camera3D camera = camera_looking_along_z();
    constexpr float WIDE = 4.0f / 3.0f, SQUARE = 1.0f;
    struct Case {
        Vector3 eye;
        float aspect;
        bool seen;
    } cases[] = {
        {{0, 50, 10}, WIDE, true},     // ahead
        {{0, 50, 95}, WIDE, true},     // inside the draw distance
        {{0, 50, 97}, WIDE, false},    // beyond it
        {{0, 50, -10}, WIDE, false},   // behind
        {{0, 50, -0.5f}, WIDE, true},  // beside the camera, partly in view
        {{30, 50, 1}, WIDE, false},    // far to the side
        {{8.5f, 50, 10}, WIDE, true},  // its body still reaches into the wide view
        {{8.5f, 50, 10}, SQUARE, false},
        {{11, 50, 10}, WIDE, false},
        {{0, 56.5f, 10}, WIDE, true},  // its feet still show at the top
        {{0, 60, 10}, WIDE, false},    // above the view
        {{0, 40, 10}, WIDE, false},    // below it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(character_in_view(camera, c.aspect, c.eye, CHARACTER_DRAW_DISTANCE), c.seen)
            << c.eye.x << "," << c.eye.y << "," << c.eye.z << " aspect " << c.aspect;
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

// The terrain's parts, 100 x 100 squares around a camera standing in one of
// them, looking along +z from (0, 52, -5): parts behind it or beside the view
// are left out, any part the view reaches is kept.
TEST(Characters, TheViewTestKeepsWhateverTheViewReaches) {
    const Camera3D camera = perspective_camera(Vector3{0, 52, -5}, Vector3{0, 50, 1}, 60.0f);
    const float part = 71.0f;  // half the diagonal of a 100 x 20 x 100 part
    struct Case {
        Vector3 centre;
        bool kept;
    } cases[] = {
        {{-50, 58, -50}, true},    // the part under the camera
        {{50, 58, -50}, true},
        {{-150, 58, -150}, false}, // behind
        {{150, 58, -50}, false},   // beside, behind the camera's shoulder
        {{150, 58, 50}, false},
        {{150, 58, 150}, true},    // far ahead, its corner in view
        {{-50, 58, 150}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sphere_in_view(camera, 4.0f / 3.0f, c.centre, part), c.kept) << c.centre.x << "," << c.centre.z;
    }
    EXPECT_TRUE(sphere_in_view(camera, 4.0f / 3.0f, Vector3{0, 52, -5}, 0.5f)) << "a sphere around the eye";
}
