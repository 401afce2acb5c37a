/*
 * Storage for the four input callback slots; each starts empty (null).
 */
#include "raylib_compat.h"

#include <raylib.h>

CompatKeyCallback g_compat_key_callback = nullptr;
CompatCharCallback g_compat_char_callback = nullptr;
CompatMouseCallback g_compat_mouse_callback = nullptr;
CompatScrollCallback g_compat_scroll_callback = nullptr;
