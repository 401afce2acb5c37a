#include "sky.h"

#include "gl_buffers.h"
#include "item_shapes.h"
#include "own_gl_pass.h"
#include "texture_reload.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <raymath.h>
#include <utility>
#include <vector>

namespace {

// Level 0's bottom row of the texture last read back, and the reload count then.
struct HorizonRow {
    GLuint texture = 0;
    unsigned reloads = 0;
    std::vector<unsigned char> rgba;
};

struct SkyState {
    GLuint dome_buffer = 0;  // made by sky_init
    HorizonRow horizon;      // read back when the texture name or its reload count changes
};
SkyState g_sky;

// Latitude bands from the nadir to the zenith (even, so that one ring lies on
// the horizon) and longitude segments of the unit sphere. Only the bands above
// the horizon are drawn: below it the ground hides the sky, and testing each
// of those pixels against the ground cost the software renderer a twelfth of
// its frame. Where no ground is, the clear colour stands in for the sky.
constexpr int DOME_RINGS = 16;
constexpr int DOME_FIRST_RING = DOME_RINGS / 2;
// The sky program's shade at the horizon and below it.
constexpr float HORIZON_SHADE = 0.9f;
constexpr int DOME_SEGMENTS = 32;
constexpr int DOME_VERTICES = (DOME_RINGS - DOME_FIRST_RING) * DOME_SEGMENTS * 6;
// Any planes that keep the unit sphere inside do; the depth is never used.
constexpr float DOME_NEAR = 0.1f;
constexpr float DOME_FAR = 10.0f;

void write_dome_vertex(GLfloat* v, int ring, int segment) {
    const float latitude = PI * static_cast<float>(ring) / DOME_RINGS - PI / 2;
    const float longitude = 2 * PI * static_cast<float>(segment) / DOME_SEGMENTS;
    const float x = std::cos(latitude) * std::cos(longitude);
    const float y = std::sin(latitude);
    const float z = std::cos(latitude) * std::sin(longitude);
    const int above_horizon = ring - DOME_RINGS / 2;
    const GLfloat vertex[ITEM_VERTEX_COMPONENTS] = {
        x, y, z,
        -x, -y, -z,  // facing the camera inside
        static_cast<float>(segment) / DOME_SEGMENTS,
        above_horizon > 0 ? static_cast<float>(above_horizon) / (DOME_RINGS / 2) : 0.0f,
        0.0f, 0.0f,
    };
    std::memcpy(v, vertex, sizeof vertex);
}

// Each quad as two triangles wound counter-clockwise seen from the centre:
// back-face culling keeps the inside.
GLuint gen_dome_buffer() {
    std::vector<GLfloat> data(static_cast<size_t>(DOME_VERTICES) * ITEM_VERTEX_COMPONENTS);
    GLfloat* out = data.data();
    const int corners[6][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}};  // (ring, segment) steps
    for (int ring = DOME_FIRST_RING; ring < DOME_RINGS; ring++) {
        for (int segment = 0; segment < DOME_SEGMENTS; segment++) {
            for (const auto& c : corners) {
                write_dome_vertex(out, ring + c[0], segment + c[1]);
                out += ITEM_VERTEX_COMPONENTS;
            }
        }
    }
    return gen_buffer(static_cast<GLsizei>(data.size() * sizeof(GLfloat)), data.data());
}

// The image is read on the active unit, which gets its own texture back.
void read_horizon_row(GLuint texture) {
    GLint previous = 0, width = 0, height = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<unsigned char> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (!image.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // Images are uploaded bottom row first: the horizon is row 0.
    image.resize(static_cast<size_t>(width) * 4);
    g_sky.horizon = HorizonRow{texture, texture_reload_count(), std::move(image)};
}

// Between the two nearest texel centres, clamped to the edge texels.
Color row_color(const std::vector<unsigned char>& row, float u) {
    const int width = static_cast<int>(row.size() / 4);
    if (width == 0) return Color{0, 0, 0, 255};
    const float x = u * static_cast<float>(width) - 0.5f;
    const int left = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(left);
    const size_t a = static_cast<size_t>(std::clamp(left, 0, width - 1)) * 4;
    const size_t b = static_cast<size_t>(std::clamp(left + 1, 0, width - 1)) * 4;
    unsigned char channel[3];
    for (size_t i = 0; i < 3; i++) {
        const float mixed = std::lerp(static_cast<float>(row[a + i]), static_cast<float>(row[b + i]), f);
        channel[i] = static_cast<unsigned char>(mixed + 0.5f);
    }
    return Color{channel[0], channel[1], channel[2], 255};
}

}  // namespace

void sky_init() {
    if (g_sky.dome_buffer == 0) g_sky.dome_buffer = gen_dome_buffer();
}

void sky_matrix(const Camera3D& camera, float aspect, float out[16]) {
    const Matrix view = MatrixLookAt(Vector3Zero(), Vector3Subtract(camera.target, camera.position), camera.up);
    const Matrix projection = MatrixPerspective(camera.fovy * DEG2RAD, aspect, DOME_NEAR, DOME_FAR);
    const float16 m = MatrixToFloatV(MatrixMultiply(view, projection));
    std::memcpy(out, m.v, sizeof m.v);
}

void sky_draw(const ShaderAttribs& sky, GLuint sky_texture, const Camera3D& camera, float aspect, float day_phase) {
    if (g_sky.dome_buffer == 0 || sky.program == 0 || !(aspect > 0.0f) || !std::isfinite(aspect)) return;
    float matrix[16];
    sky_matrix(camera, aspect, matrix);
    OwnGlPass pass;
    const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDepthRange(1.0, 1.0);
    glUseProgram(sky.program);
    glUniformMatrix4fv(sky.matrix, 1, GL_FALSE, matrix);
    glUniform1i(sky.sampler, SKY_TEXTURE_UNIT);
    glUniform1f(sky.timer, day_phase);
    glActiveTexture(GL_TEXTURE0 + SKY_TEXTURE_UNIT);
    glBindTexture(GL_TEXTURE_2D, sky_texture);
    draw_triangles_3d_ao(&sky, g_sky.dome_buffer, DOME_VERTICES);
    glDepthRange(0.0, 1.0);
    glDepthMask(GL_TRUE);
    if (!depth_test) glDisable(GL_DEPTH_TEST);
}

Color sky_horizon_color(GLuint sky_texture, float day_phase) {
    if (sky_texture == 0) return Color{0, 0, 0, 255};
    if (g_sky.horizon.texture != sky_texture || g_sky.horizon.reloads != texture_reload_count()) {
        read_horizon_row(sky_texture);
    }
    return row_color(g_sky.horizon.rgba, day_phase);
}

void sky_set_clear_color(GLuint sky_texture, float day_phase) {
    const Color c = sky_horizon_color(sky_texture, day_phase);
    const float scale = HORIZON_SHADE / 255.0f;
    glClearColor(c.r * scale, c.g * scale, c.b * scale, 1.0f);
}

void sky_release() {
    if (g_sky.dome_buffer != 0) del_buffer(g_sky.dome_buffer);
    g_sky.dome_buffer = 0;
    g_sky.horizon = HorizonRow{};
}
