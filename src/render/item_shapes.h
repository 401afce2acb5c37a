// Item shapes (cube and plant) as face buffers, and their draws with the block program.
#pragma once

#include "gl_buffers.h"
#include "shaders.h"

// Vertex layout: position (3 floats), normal (3), uv (4: atlas u, v, ambient
// occlusion, light), 40 bytes.
inline constexpr int ITEM_VERTEX_COMPONENTS = 10;
inline constexpr int CUBE_FACES = 6;
inline constexpr int PLANT_FACES = 4;

// Edge `size`, centred on (x, y, z), with `item`'s atlas tiles; the caller
// deletes it with del_buffer.
GLuint gen_cube_buffer(float x, float y, float z, float size, int item);
// Two crossed double-sided quads of `size` centred on (x, y, z).
GLuint gen_plant_buffer(float x, float y, float z, float size, int item);

// The block program must be in use, its uniforms set; leaves no attribute
// array enabled, no array buffer bound.
void draw_cube(const ShaderAttribs* block, GLuint buffer);
void draw_plant(const ShaderAttribs* block, GLuint buffer);
void draw_triangles_3d_ao(const ShaderAttribs* attribs, GLuint buffer, int count);

// Atlas tile of one face of an item (faces: 0 -x, 1 +x, 2 +y, 3 -y, 4 +z, 5 -z).
int item_face_tile(int item, int face);
