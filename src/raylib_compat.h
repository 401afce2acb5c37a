// Event-callback slots and the shared cursor state on top of raylib's polled input.
#pragma once

#include <raylib.h>

using CompatKeyCallback = void (*)(void* window, int key, int scancode, int action, int mods);
using CompatCharCallback = void (*)(void* window, unsigned int codepoint);
using CompatMouseCallback = void (*)(void* window, int button, int action, int mods);
using CompatScrollCallback = void (*)(void* window, double xoffset, double yoffset);

// Empty slots drop their events.
extern CompatKeyCallback g_compat_key_callback;
extern CompatCharCallback g_compat_char_callback;
extern CompatMouseCallback g_compat_mouse_callback;
extern CompatScrollCallback g_compat_scroll_callback;

extern int g_compat_cursor_disabled;  // 1 while captured: hidden, relative motion
extern double g_compat_virtual_x;     // where the cursor would be were its motion not captured
extern double g_compat_virtual_y;

// Hides and locks the pointer and puts the virtual cursor in the middle of the screen.
void compat_capture_cursor();
// Frees the pointer (raylib's EnableCursor: showing it alone would leave it locked).
void compat_release_cursor();

// A perspective camera with +Y up and a vertical field of view in degrees.
Camera3D perspective_camera(Vector3 position, Vector3 target, float fovy);

// False when a sphere lies wholly outside the camera's view (beside, above,
// below or behind it) on a target of `aspect` width over height: nothing of
// it can show, and its vertices need not be drawn.
bool sphere_in_view(const Camera3D& camera, float aspect, Vector3 centre, float radius);

// Text centred horizontally on the screen, its top at y.
void draw_text_centred(const char* text, int y, int size, Color color);
