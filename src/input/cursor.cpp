#include "cursor.h"

#include <raylib.h>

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
