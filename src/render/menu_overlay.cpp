/*
 * Dims the whole screen with translucent black, then draws the title, close hint and key list
 * centred at a third, half and below half the height.
 */
#include "menu_overlay.h"

#include "text_draw.h"

#include <raylib.h>

void draw_menu_overlay() {
    const int sh = GetScreenHeight();
    DrawRectangle(0, 0, GetScreenWidth(), sh, Color{0, 0, 0, 180});
    draw_text_centred("MENU", sh / 3, 60, Color{245, 245, 245, 255});
    draw_text_centred("ESC: Cerrar menu", sh / 2, 24, Color{102, 191, 255, 255});
    draw_text_centred("F2: Screenshot  F3: FPS  F4: Hitboxes  F5: Camara", sh / 2 + 40, 18, Color{180, 180, 200, 255});
}
