// Event-callback slots on top of raylib's polled input.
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
