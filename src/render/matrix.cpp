/*
 * Column-major 4 x 4 helpers writing into caller-supplied 16-float arrays, plus the composite
 * projections for 2D overlays and turned item icons. item_matrix chains a yaw and a tilt, an
 * orthographic box sized from pixels per unit, and a clip-space shift.
 */
#include "matrix.h"

#include <cmath>
#include <cstring>

void mat_identity(float* m) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void mat_translate(float* m, float dx, float dy, float dz) {
    mat_identity(m);
    m[12] = dx;
    m[13] = dy;
    m[14] = dz;
}

void mat_rotate(float* m, float x, float y, float z, float angle) {
    const float length = std::sqrt(x * x + y * y + z * z);
    x /= length;
    y /= length;
    z /= length;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    // Entries are listed row by row but stored as columns, so this is the transpose of the usual
    // axis-angle matrix.
    const float values[16] = {
        t * x * x + c,     t * x * y - s * z, t * x * z + s * y, 0,
        t * x * y + s * z, t * y * y + c,     t * y * z - s * x, 0,
        t * x * z - s * y, t * y * z + s * x, t * z * z + c,     0,
        0,                 0,                 0,                 1,
    };
    std::memcpy(m, values, sizeof values);
}

void mat_multiply(float* destination, const float* a, const float* b) {
    // Summing into a local array first is what lets destination alias a or b.
    float result[16];
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            float sum = 0.0f;
            // Row `row` of a against column `column` of b, with a's element (row, k) at 4k + row.
            for (int k = 0; k < 4; k++) sum += a[4 * k + row] * b[4 * column + k];
            result[4 * column + row] = sum;
        }
    }
    std::memcpy(destination, result, sizeof result);
}

void mat_ortho(float* m, float left, float right, float bottom, float top, float near, float far) {
    mat_identity(m);
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = -2.0f / (far - near);
    // Maps left..right onto -1..1: left 0, right 800 gives scale 2/800 and offset -1.
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(far + near) / (far - near);
}

void set_matrix_2d(float* m, int width, int height) {
    mat_ortho(m, 0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -1.0f, 1.0f);
}

namespace {

// set_matrix_item_at with the unit's size in render pixels.
void item_matrix(float* m, int width, int height, float unit_pixels, float x, float y) {
    float a[16];
    float b[16];
    // Yaw of -π/4 about y, then a tilt of -π/10 about x; a = b * a applies the yaw first to column
    // vectors.
    mat_rotate(a, 0.0f, 1.0f, 0.0f, -0.7853982f);
    mat_rotate(b, 1.0f, 0.0f, 0.0f, -0.31415927f);
    mat_multiply(a, b, a);
    // Half the view's height in units: 720 pixels at 64 pixels a unit gives 5.625.
    const float size = static_cast<float>(height) / unit_pixels * 0.5f;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    mat_ortho(b, -aspect * size, aspect * size, -size, size, -1.0f, 1.0f);
    mat_multiply(a, b, a);
    mat_translate(b, x, y, 0.0f);
    // The translation multiplies last, on the left, so (x, y) shifts the result after projection.
    mat_multiply(m, b, a);
}

}  // namespace

void set_matrix_item_at(float* m, int width, int height, int scale, float x, float y) {
    item_matrix(m, width, height, static_cast<float>(scale * 64), x, y);
}

void set_matrix_item_icon(float* m, int width, int height, float unit_pixels, float x, float y) {
    // Pixel to clip space: x = width / 2 gives 0, x = 0 gives -1.
    item_matrix(m, width, height, unit_pixels, 2.0f * x / static_cast<float>(width) - 1.0f,
                2.0f * y / static_cast<float>(height) - 1.0f);
}
