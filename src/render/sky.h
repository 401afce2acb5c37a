// The sky behind the world: a dome around the camera coloured by the sky
// texture at the time of day, and the clear colour that goes with it. Render
// thread.
#pragma once

#include "shaders.h"

#include <raylib.h>

// Texture unit the sky texture is sampled on (the unit start-up loads it on).
inline constexpr int SKY_TEXTURE_UNIT = 2;

// Creates the dome's vertex buffer (once, after own_gl_init).
void sky_init();
// The dome's upper half, from `camera` turned but never moved, in raylib's
// perspective at `aspect`, at the far end of the depth range: it fills only
// what the world left empty (the software renderer shades no sky behind the
// ground) and writes no depth, so what is drawn next lands over it. Binds the
// sky texture itself and leaves the GL state raylib relies on as it was.
void sky_draw(const ShaderAttribs& sky, GLuint sky_texture, const Camera3D& camera, float aspect, float day_phase);
// The texture's bottom row at u = day_phase, filtered as the linear sampler
// does; the row is read back from GL only when the texture name changes or the
// hot reload replaced an image.
Color sky_horizon_color(GLuint sky_texture, float day_phase);
// The horizon colour shaded to 0.9, as the sky program gives it, so that the
// clear continues the dome below.
void sky_set_clear_color(GLuint sky_texture, float day_phase);
// Deletes the buffer and forgets the read-back row.
void sky_release();

// ---- Internal: exposed for the tests ----------------------------------

// Column-major: the camera's turn, then raylib's 3-D perspective with the
// camera's field of view.
void sky_matrix(const Camera3D& camera, float aspect, float out[16]);
