// Small read-backs shared by the GL tests.
#pragma once

#include "gl_buffers.h"

#include <functional>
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

// Which pixels of a w x h picture drawn by `draw` are not black (rows top down).
inline std::vector<bool> drawn_pixels(int w, int h, const std::function<void()>& draw) {
    RenderTexture2D target = LoadRenderTexture(w, h);
    BeginTextureMode(target);
    ClearBackground(BLACK);
    draw();
    EndTextureMode();
    Image image = LoadImageFromTexture(target.texture);
    ImageFlipVertical(&image);
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    const auto* rgba = static_cast<const unsigned char*>(image.data);
    std::vector<bool> drawn(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < drawn.size(); i++) drawn[i] = rgba[4 * i] || rgba[4 * i + 1] || rgba[4 * i + 2];
    UnloadImage(image);
    UnloadRenderTexture(target);
    return drawn;
}
