#include "raylib_compat.h"

#include <raylib.h>

CompatKeyCallback g_compat_key_callback = nullptr;
CompatCharCallback g_compat_char_callback = nullptr;
CompatMouseCallback g_compat_mouse_callback = nullptr;
CompatScrollCallback g_compat_scroll_callback = nullptr;

int g_compat_cursor_disabled = 0;
double g_compat_virtual_x = 0.0;
double g_compat_virtual_y = 0.0;

// Without a window (unit tests) only the shared state changes.
void compat_capture_cursor() {
    if (IsWindowReady()) DisableCursor();
    g_compat_cursor_disabled = 1;
    g_compat_virtual_x = GetScreenWidth() * 0.5;
    g_compat_virtual_y = GetScreenHeight() * 0.5;
}

void compat_release_cursor() {
    if (IsWindowReady()) EnableCursor();
    g_compat_cursor_disabled = 0;
}

Camera3D perspective_camera(Vector3 position, Vector3 target, float fovy) {
    Camera3D camera = {};
    camera.position = position;
    camera.target = target;
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fovy = fovy;
    camera.projection = CAMERA_PERSPECTIVE;
    return camera;
}

void draw_text_centred(const char* text, int y, int size, Color color) {
    DrawText(text, (GetScreenWidth() - MeasureText(text, size)) / 2, y, size, color);
}
