// The players' characters in the 3-D world: which model each one wears,
// which ones a camera sees, and their name tags. Render thread only.
#pragma once

#include "game_state.h"

#include <raylib.h>

// Remote characters further than this from the camera are not drawn.
inline constexpr float CHARACTER_DRAW_DISTANCE = 96.0f;
// Name tags further than this from the camera are not drawn.
inline constexpr float NAME_TAG_DISTANCE = 32.0f;
// A player's position is its eye, EYE_HEIGHT above where its character
// model stands on its origin.

// The character models players wear, to load before the game (a model that
// fails to load leaves its players unseen).
inline constexpr const char* CHARACTER_MODEL_KEYS[2] = {"remy_full", "kachujin_full"};
// The local player's model comes with its class; a remote player's, about
// which the protocol says nothing, from the parity of its id.
const char* local_character_model_key(const char* class_name);
const char* remote_character_model_key(int id);
// Whether a character whose eye is at `eye` can be seen from `camera`, on a
// view of `aspect` width over height, within `max_distance`: near enough and
// not wholly beside, above, below or behind the view.
bool character_in_view(const Camera3D& camera, float aspect, Vector3 eye, float max_distance);
// Draws, in its own 3-D mode, the characters of `world` in one view of
// `aspect` seen from `camera`: every player except slot `shown`, and slot
// `shown` itself in third person, lit by `light` (0 black, 1 as modelled).
// The local player wears the model of `local_class`. With `hitboxes`, each
// drawn character's box (its model's bounds at its pose) is drawn in lines.
void characters_draw(const WorldState& world, const char* local_class, const Camera3D& camera, float aspect, int shown,
                     bool third_person, float light, bool hitboxes = false);
// Where the name tag of a character with its eye at `eye` goes on a screen of
// `width` x `height`: false when hidden (behind the camera, too far, off screen).
bool name_tag_anchor(const Camera3D& camera, Vector3 eye, int width, int height, Vector2* at);
// Which of the tag boxes, given nearest first, are shown: a tag that would
// cover a nearer one is left out, so that every tag on screen can be read
// (and a crowd's tags cost the software renderer no pile of backings). An
// empty box is never shown. Returns how many are.
int name_tags_declutter(const Rectangle* boxes, int count, bool* shown);
// Draws the name tags of the remote players of `world` (not of slot `shown`)
// over the main view, in screen coordinates; with `distances`, each name is
// followed by its distance in units from the player whose view it is.
void characters_draw_name_tags(const WorldState& world, const Camera3D& camera, int shown, bool distances = false);
