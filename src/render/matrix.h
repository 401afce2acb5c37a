// 4 x 4 matrices for the client's own shader programs: 16 floats, column-major
// (row r, column c at 4c + r), handed to GL untransposed; vectors are columns.
#pragma once

void mat_identity(float* matrix);
void mat_translate(float* matrix, float dx, float dy, float dz);
// Rotation by -angle about the (normalised) axis, as GL's column convention sees it.
void mat_rotate(float* matrix, float x, float y, float z, float angle);
// destination = a x b; the destination may be a or b.
void mat_multiply(float* destination, const float* a, const float* b);
void mat_ortho(float* matrix, float left, float right, float bottom, float top, float near, float far);
// Pixels with the origin at the bottom-left corner onto a width x height viewport.
void set_matrix_2d(float* matrix, int width, int height);
// A turned item icon, one unit covering 64 x scale pixels, shifted by (x, y) in clip space.
void set_matrix_item_at(float* matrix, int width, int height, int scale, float x, float y);
// The same icon centred on render pixel (x, y) from the bottom-left, one unit
// covering `unit_pixels` pixels.
void set_matrix_item_icon(float* matrix, int width, int height, float unit_pixels, float x, float y);
