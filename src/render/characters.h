// The players' characters in the 3-D world: which model each one wears,
// which ones a camera sees, and their name tags. Render thread only.
#pragma once

#include "game_state.h"

#include <raylib.h>

// Remote characters further than this from the camera are not drawn.
inline constexpr float CHARACTER_DRAW_DISTANCE = 96.0f;
// Name tags further than this from the camera are not drawn.
inline constexpr float NAME_TAG_DISTANCE = 32.0f;
// A player's position is its eye, EYE_HEIGHT above the origin its character
// model stands on.

// Loaded before the game; a model that fails to load leaves its players
// unseen.
inline constexpr const char* CHARACTER_MODEL_KEYS[2] = {"remy_full", "kachujin_full"};
// The local player's model comes with its class; a remote player's, about
// which the protocol says nothing, from the parity of its id.
const char* local_character_model_key(const char* class_name);
const char* remote_character_model_key(int id);
// Within `max_distance` and not wholly beside, above, below or behind a view
// of `aspect` width over height.
bool character_in_view(const Camera3D& camera, float aspect, Vector3 eye, float max_distance);
// In its own 3-D mode: every player but slot `shown` (that one too in third
// person), lit by `light` (0 black, 1 as modelled), the local one in
// `local_class`'s model; `hitboxes` adds each posed model's bounds in lines.
void characters_draw(const WorldState& world, const char* local_class, const Camera3D& camera, float aspect, int shown,
                     bool third_person, float light, bool hitboxes = false);
// Where the tag goes; false when hidden: behind the camera, too far, or off
// the `width` x `height` screen.
bool name_tag_anchor(const Camera3D& camera, Vector3 eye, int width, int height, Vector2* at);
// Boxes nearest first: one that would cover a nearer shown box is left out, so
// every tag on screen reads and a crowd costs the software renderer no pile of
// backings. An empty box is never shown; returns how many are.
int name_tags_declutter(const Rectangle* boxes, int count, bool* shown);
// The remote players' tags (not slot `shown`'s) over the main view, in screen
// coordinates; with `distances`, each name is followed by its distance in
// units from the player whose view it is.
void characters_draw_name_tags(const WorldState& world, const Camera3D& camera, int shown, bool distances = false);
