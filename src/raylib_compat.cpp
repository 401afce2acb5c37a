#include "raylib_compat.h"

#include <cmath>
#include <raylib.h>
#include <raymath.h>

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

bool sphere_in_view(const Camera3D& camera, float aspect, Vector3 centre, float radius) {
    const Vector3 forward = Vector3Normalize(Vector3Subtract(camera.target, camera.position));
    const Vector3 right = Vector3Normalize(Vector3CrossProduct(forward, camera.up));
    const Vector3 up = Vector3CrossProduct(right, forward);
    const Vector3 p = Vector3Subtract(centre, camera.position);
    const float depth = Vector3DotProduct(p, forward);
    if (depth < -radius) return false;
    // A side of the view is the plane |side| = depth * slope: the sphere is
    // beyond it when its centre is more than the radius away from it.
    const float vertical = std::tan(camera.fovy * DEG2RAD / 2);
    const struct {
        float side, slope;
    } sides[2] = {{Vector3DotProduct(p, right), vertical * aspect}, {Vector3DotProduct(p, up), vertical}};
    for (const auto& s : sides) {
        if (std::fabs(s.side) - depth * s.slope > radius * std::sqrt(1 + s.slope * s.slope)) return false;
    }
    return true;
}

void draw_text_centred(const char* text, int y, int size, Color color) {
    DrawText(text, (GetScreenWidth() - MeasureText(text, size)) / 2, y, size, color);
}
