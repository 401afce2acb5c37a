// The shared cursor state: captured (hidden, the mouse reports relative
// motion) or free, and the virtual cursor position that captured motion moves.
#pragma once

extern int g_compat_cursor_disabled;  // 1 while captured: hidden, relative motion
extern double g_compat_virtual_x;     // where the cursor would be were its motion not captured
extern double g_compat_virtual_y;

// Hides and locks the pointer and puts the virtual cursor in the middle of the screen.
void compat_capture_cursor();
// Frees the pointer (raylib's EnableCursor: showing it alone would leave it locked).
void compat_release_cursor();
