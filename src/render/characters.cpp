/*
 * Draws the players' characters and their name tags in the 3-D view. characters_draw drops
 * characters outside the view or beyond the draw distance and sorts the rest nearest first. It
 * then draws their models, and optionally their hitbox outlines, in one 3-D pass. Slot 0 is the
 * local player, whose model follows the chosen class; remote players pick a model by id. Name tags
 * are projected above remote heads, sorted nearest first and thinned so that a tag overlapping a
 * nearer kept one is hidden.
 */
#include "characters.h"

#include "base.h"
#include "camera.h"
#include "char_select.h"
#include "model_loader.h"

#include <algorithm>
#include <cstdio>
#include <raymath.h>

namespace {

// Converts the stored yaw in radians to the degrees model_loader_render_player takes.
constexpr float DEGREES_PER_RADIAN = 180.0f / 3.14159f;
// A character is about 1.8 tall: its middle sits 0.7 below the eye, and a
// sphere of this radius around the middle holds it.
constexpr float BODY_MIDDLE_BELOW_EYE = 0.7f;
constexpr float BODY_RADIUS = 1.0f;
// The tag floats a little above the head (the head's top is 0.2 above the eye).
constexpr float NAME_TAG_ABOVE_EYE = 0.55f;
constexpr float NAME_TAG_NEAREST = 0.2f;
constexpr int NAME_TAG_FONT = 18;
constexpr int NAME_TAG_PADDING = 3;
constexpr Color NAME_TAG_BACKING = {0, 0, 0, 140};
constexpr Color NAME_TAG_TEXT = {245, 245, 245, 255};
constexpr Color HITBOX_LINE = {255, 220, 60, 255};

// Signed distance along the view direction; points behind the camera are negative.
float depth_in_view(const Camera3D& camera, Vector3 point) {
    const Vector3 direction = Vector3Normalize(Vector3Subtract(camera.target, camera.position));
    return Vector3DotProduct(Vector3Subtract(point, camera.position), direction);
}

Vector3 eye_of(const Player& p) { return Vector3{p.state.x, p.state.y, p.state.z}; }

// Slot 0 is always the local player.
const char* model_key_of(const WorldState& world, int slot, const char* local_class) {
    return slot == 0 ? local_character_model_key(local_class) : remote_character_model_key(world.players[slot].id);
}

// The model is placed at the feet, EYE_HEIGHT below the stored eye position.
void draw_character(const WorldState& world, int slot, const char* local_class, float light) {
    const Player& p = world.players[slot];
    model_loader_render_player(model_key_of(world, slot, local_class), p.state.x, p.state.y - EYE_HEIGHT, p.state.z,
                               p.state.yaw * DEGREES_PER_RADIAN, light);
}

// The character's model bounds turned and placed as the model is drawn.
void draw_hitbox(const WorldState& world, int slot, const char* local_class) {
    BoundingBox b;
    if (!model_loader_bounds(model_key_of(world, slot, local_class), &b)) return;
    const PlayerState& s = world.players[slot].state;
    // The same turn-then-place as the model's drawing, so the box follows the drawn character.
    const Matrix place = MatrixMultiply(MatrixRotateY(s.yaw), MatrixTranslate(s.x, s.y - EYE_HEIGHT, s.z));
    Vector3 corner[8];
    for (int c = 0; c < 8; c++) {
        // Bits 0, 1 and 2 of c pick max or min on x, y and z: c = 5 gives max x, min y, max z.
        const Vector3 local = {c & 1 ? b.max.x : b.min.x, c & 2 ? b.max.y : b.min.y, c & 4 ? b.max.z : b.min.z};
        corner[c] = Vector3Transform(local, place);
    }
    // The twelve edges join corners that differ in one axis.
    for (int c = 0; c < 8; c++) {
        for (int axis = 1; axis < 8; axis <<= 1) {
            // Each corner draws the edge along each axis where its bit is clear, so 8 corners
            // times 3 axes over 2 gives 12 edges, each drawn once.
            if (!(c & axis)) DrawLine3D(corner[c], corner[c | axis], HITBOX_LINE);
        }
    }
}

struct NameTag {
    char text[NAME_SIZE + 16];
    Rectangle box;  // the backing, padding included
    float distance;
};

// An empty text gives a box of padding only. The box's bottom sits at the anchor point, so the tag
// rises above it.
NameTag make_name_tag(const char* name, Vector2 at, float distance) {
    NameTag tag = {};
    copy_text(tag.text, printable_for_screen(name).c_str());  // names come from the server
    const int width = tag.text[0] ? MeasureText(tag.text, NAME_TAG_FONT) : 0;
    tag.box = {at.x - width / 2.0f - NAME_TAG_PADDING, at.y - NAME_TAG_FONT - NAME_TAG_PADDING,
               static_cast<float>(width + 2 * NAME_TAG_PADDING), static_cast<float>(NAME_TAG_FONT + 2 * NAME_TAG_PADDING)};
    tag.distance = distance;
    return tag;
}

void draw_name_tag(const NameTag& tag) {
    DrawRectangleRec(tag.box, NAME_TAG_BACKING);
    DrawText(tag.text, static_cast<int>(tag.box.x) + NAME_TAG_PADDING, static_cast<int>(tag.box.y) + NAME_TAG_PADDING,
             NAME_TAG_FONT, NAME_TAG_TEXT);
}

}  // namespace

const char* local_character_model_key(const char* class_name) { return char_select_model_key(class_name); }

// Even remote ids wear the first model.
const char* remote_character_model_key(int id) { return CHARACTER_MODEL_KEYS[id & 1]; }

bool character_in_view(const Camera3D& camera, float aspect, Vector3 eye, float max_distance) {
    const Vector3 middle = {eye.x, eye.y - BODY_MIDDLE_BELOW_EYE, eye.z};
    // The body middle, not the eye, is used both for the distance check and for the view sphere.
    if (Vector3Distance(middle, camera.position) > max_distance) return false;
    return sphere_in_view(camera, aspect, middle, BODY_RADIUS);
}

void characters_draw(const WorldState& world, const char* local_class, const Camera3D& camera, float aspect, int shown,
                     bool third_person, float light, bool hitboxes) {
    // Nearest first: the depth test then turns away the pixels of those
    // behind before the software renderer shades them.
    struct Drawn {
        float distance;
        int slot;
    } drawn[PLAYER_CAPACITY];
    int count = 0;
    for (int i = 0; i < world.player_count; i++) {
        const Vector3 eye = eye_of(world.players[i]);
        // The player whose view is shown is drawn only in third person; everyone else is culled.
        const bool seen = i == shown ? third_person : character_in_view(camera, aspect, eye, CHARACTER_DRAW_DISTANCE);
        // Squared distance is enough for ordering and skips a square root.
        if (seen) drawn[count++] = {Vector3DistanceSqr(eye, camera.position), i};
    }
    std::sort(drawn, drawn + count, [](const Drawn& a, const Drawn& b) { return a.distance < b.distance; });
    BeginMode3D(camera);
    for (int i = 0; i < count; i++) draw_character(world, drawn[i].slot, local_class, light);
    for (int i = 0; hitboxes && i < count; i++) draw_hitbox(world, drawn[i].slot, local_class);
    EndMode3D();
}

// Rejects a tag beyond NAME_TAG_DISTANCE, one behind or within 0.2 of the camera, and one
// projecting off the screen.
bool name_tag_anchor(const Camera3D& camera, Vector3 eye, int width, int height, Vector2* at) {
    const Vector3 tag = {eye.x, eye.y + NAME_TAG_ABOVE_EYE, eye.z};
    if (Vector3Distance(tag, camera.position) > NAME_TAG_DISTANCE) return false;
    if (depth_in_view(camera, tag) < NAME_TAG_NEAREST) return false;
    const Vector2 p = GetWorldToScreenEx(tag, camera, width, height);
    if (p.x < 0 || p.y < 0 || p.x > width || p.y > height) return false;
    *at = p;
    return true;
}

// A zero-width box is hidden, and a box is kept only if it overlaps no earlier kept box. If 0
// overlaps 1 and 1 overlaps 2 but 0 does not overlap 2, then 0 and 2 are kept.
int name_tags_declutter(const Rectangle* boxes, int count, bool* shown) {
    int kept = 0;
    for (int i = 0; i < count; i++) {
        shown[i] = boxes[i].width > 0.0f;
        for (int j = 0; j < i && shown[i]; j++) {
            if (shown[j] && CheckCollisionRecs(boxes[i], boxes[j])) shown[i] = false;
        }
        kept += shown[i];
    }
    return kept;
}

void characters_draw_name_tags(const WorldState& world, const Camera3D& camera, int shown, bool distances) {
    NameTag tags[PLAYER_CAPACITY];
    int count = 0;
    const int width = GetScreenWidth();
    const int height = GetScreenHeight();
    // Starts at slot 1, so the local player never gets a tag; distances in the text are measured
    // from the shown player, as in "name  12.3".
    for (int i = 1; i < world.player_count; i++) {
        const Vector3 eye = eye_of(world.players[i]);
        Vector2 at;
        if (i != shown && name_tag_anchor(camera, eye, width, height, &at)) {
            const float away = Vector3Distance(eye, eye_of(world.players[shown]));
            char text[NAME_SIZE + 16];
            std::snprintf(text, sizeof text, distances ? "%s  %.1f" : "%s", world.players[i].name,
                          static_cast<double>(away));
            tags[count++] = make_name_tag(text, at, Vector3Distance(eye, camera.position));
        }
    }
    // Nearest first, so when tags overlap the declutter keeps the nearer one.
    std::sort(tags, tags + count, [](const NameTag& a, const NameTag& b) { return a.distance < b.distance; });
    Rectangle boxes[PLAYER_CAPACITY] = {};
    bool kept[PLAYER_CAPACITY] = {};
    for (int i = 0; i < count; i++) boxes[i] = tags[i].box;
    name_tags_declutter(boxes, count, kept);
    for (int i = 0; i < count; i++) {
        if (kept[i]) draw_name_tag(tags[i]);
    }
}
