// Small read-backs shared by the GL tests.
#pragma once

#include "gl_buffers.h"

#include <raylib.h>
#include <vector>

// Size in bytes of a buffer object, read back from GL.
inline GLint buffer_size(GLuint buffer) {
    GLint size = -1;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
}

// One frame of `model` at the origin, unturned, over `backdrop`, read back as
// RGBA rows from the bottom.
inline std::vector<unsigned char> render_model(const Model& model, const Camera3D& camera, Color backdrop) {
    const int w = GetScreenWidth(), h = GetScreenHeight();
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    BeginDrawing();
    ClearBackground(backdrop);
    BeginMode3D(camera);
    DrawModel(model, Vector3{0.0f, 0.0f, 0.0f}, 1.0f, WHITE);
    EndMode3D();
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EndDrawing();
    return pixels;
}
