/*
 * Builds GL vertex buffers for item icons, either a cube or two crossed plant quads, and draws
 * them through the block program's attributes. Both builders turn each face's unit corners into
 * six vertices with write_quad, which scales by half the edge, offsets to the centre and takes
 * atlas UVs from item_face_tile. The filled array goes to gen_faces. draw_triangles_3d_ao binds
 * the buffer, points each found attribute into the 10-float stride, draws, then disables those
 * arrays and unbinds.
 */
#include "item_shapes.h"

namespace {

constexpr int ATLAS_TILES_PER_ROW = 16;
constexpr float TILE = 1.0f / ATLAS_TILES_PER_ROW;
// Item numbers double as atlas tile numbers; only grass and log faces differ from their item's own
// tile.
constexpr int ITEM_GRASS = 1, TILE_GRASS_SIDE = 16, TILE_DIRT = 8;
constexpr int ITEM_LOG = 10, TILE_LOG_TOP = 40;
enum Face { LEFT, RIGHT, TOP, BOTTOM, FRONT, BACK };

struct Corner {
    float x, y, z;
};

// Corners of each face in counter-clockwise order seen from outside: bottom-left,
// bottom-right, top-right, top-left, with the face's own "up".
constexpr Corner CUBE_CORNERS[6][4] = {
    {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},  // -x
    {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},      // +x
    {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},      // +y
    {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},  // -y
    {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},      // +z
    {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},  // -z
};
constexpr Corner CUBE_NORMALS[6] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// The crossed quads of a plant, each once per side.
constexpr float D = 0.70710678f;
// Quads 0 and 1 share one diagonal plane with opposite windings, as do 2 and 3; quad 0's edges
// (2D, 0, 2D) and (0, 2, 0) cross to a multiple of (-D, 0, D), its normal.
constexpr Corner PLANT_CORNERS[4][4] = {
    {{-D, -1, -D}, {D, -1, D}, {D, 1, D}, {-D, 1, -D}},
    {{D, -1, D}, {-D, -1, -D}, {-D, 1, -D}, {D, 1, D}},
    {{-D, -1, D}, {D, -1, -D}, {D, 1, -D}, {-D, 1, D}},
    {{D, -1, -D}, {-D, -1, D}, {-D, 1, D}, {D, 1, -D}},
};
constexpr Corner PLANT_NORMALS[4] = {{-D, 0, D}, {D, 0, -D}, {D, 0, D}, {-D, 0, -D}};

// Two triangles of one quad: corners 0 1 2 and 0 2 3.
constexpr int QUAD_ORDER[6] = {0, 1, 2, 0, 2, 3};

// Atlas rows count from the top of the image, which is uploaded bottom row first.
void tile_uv(int tile, int corner, float* u, float* v) {
    const int column = tile % ATLAS_TILES_PER_ROW;
    const int row = tile / ATLAS_TILES_PER_ROW;
    // Tile 40 is column 8, row 2, so u0 = 0.5 and v0 = 1 - 3/16 = 0.8125; corner 2 gets (0.5625,
    // 0.875).
    const float u0 = column * TILE, v0 = 1.0f - (row + 1) * TILE;
    *u = corner == 1 || corner == 2 ? u0 + TILE : u0;
    *v = corner >= 2 ? v0 + TILE : v0;
}

void write_quad(GLfloat* out, const Corner (&corners)[4], Corner normal, float cx, float cy, float cz, float half,
                int tile) {
    // `out` needs room for six vertices of ITEM_VERTEX_COMPONENTS floats each; corners 0 and 2 are
    // written twice.
    for (int i = 0; i < 6; i++) {
        const int corner = QUAD_ORDER[i];
        GLfloat* v = out + i * ITEM_VERTEX_COMPONENTS;
        v[0] = cx + corners[corner].x * half;
        v[1] = cy + corners[corner].y * half;
        v[2] = cz + corners[corner].z * half;
        v[3] = normal.x;
        v[4] = normal.y;
        v[5] = normal.z;
        tile_uv(tile, corner, &v[6], &v[7]);
        v[8] = 0.0f;  // no ambient occlusion
        v[9] = 0.0f;  // no block light
    }
}

}  // namespace

int item_face_tile(int item, int face) {
    // Items outside the 256 atlas tiles fall back to tile 0. Grass shows tile 1 on top, dirt below
    // and its side tile around; a log shows tile 40 on both ends.
    if (item < 0 || item >= ATLAS_TILES_PER_ROW * ATLAS_TILES_PER_ROW) return 0;
    if (item == ITEM_GRASS) return face == TOP ? ITEM_GRASS : face == BOTTOM ? TILE_DIRT : TILE_GRASS_SIDE;
    if (item == ITEM_LOG) return face == TOP || face == BOTTOM ? TILE_LOG_TOP : ITEM_LOG;
    return item;
}

GLuint gen_cube_buffer(float x, float y, float z, float size, int item) {
    GLfloat* data = malloc_faces(ITEM_VERTEX_COMPONENTS, CUBE_FACES);
    for (int face = 0; face < CUBE_FACES; face++) {
        // Face f starts at f * 6 * ITEM_VERTEX_COMPONENTS floats; half the edge scales the unit
        // corners.
        write_quad(data + face * 6 * ITEM_VERTEX_COMPONENTS, CUBE_CORNERS[face], CUBE_NORMALS[face], x, y, z,
                   size / 2, item_face_tile(item, face));
    }
    return gen_faces(ITEM_VERTEX_COMPONENTS, CUBE_FACES, data);
}

GLuint gen_plant_buffer(float x, float y, float z, float size, int item) {
    GLfloat* data = malloc_faces(ITEM_VERTEX_COMPONENTS, PLANT_FACES);
    for (int face = 0; face < PLANT_FACES; face++) {
        write_quad(data + face * 6 * ITEM_VERTEX_COMPONENTS, PLANT_CORNERS[face], PLANT_NORMALS[face], x, y, z,
                   size / 2, item_face_tile(item, FRONT));
    }
    return gen_faces(ITEM_VERTEX_COMPONENTS, PLANT_FACES, data);
}

void draw_triangles_3d_ao(const ShaderAttribs* attribs, GLuint buffer, int count) {
    const GLsizei stride = sizeof(GLfloat) * ITEM_VERTEX_COMPONENTS;
    // Offsets follow write_quad's layout: position at float 0, normal at 3, and the four uv floats
    // (atlas u, v and the two zeros) at 6.
    struct Attribute {
        GLint location;
        GLint components;
        size_t offset;
    } const attributes[3] = {
        {attribs->position, 3, 0},
        {attribs->normal, 3, sizeof(GLfloat) * 3},
        {attribs->uv, 4, sizeof(GLfloat) * 6},
    };
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // A program that lost one of the names (a reloaded shader) reports -1 for it.
    for (const Attribute& a : attributes) {
        if (a.location < 0) continue;
        glEnableVertexAttribArray(static_cast<GLuint>(a.location));
        glVertexAttribPointer(static_cast<GLuint>(a.location), a.components, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(a.offset));
    }
    glDrawArrays(GL_TRIANGLES, 0, count);
    for (const Attribute& a : attributes) {
        if (a.location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(a.location));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Each face is two triangles, so a cube draws 36 vertices and a plant 24.
void draw_cube(const ShaderAttribs* block, GLuint buffer) { draw_triangles_3d_ao(block, buffer, CUBE_FACES * 6); }

void draw_plant(const ShaderAttribs* block, GLuint buffer) { draw_triangles_3d_ao(block, buffer, PLANT_FACES * 6); }
