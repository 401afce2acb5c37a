// What the in-game menu draws over the game: the picture dimmed, and the
// menu's texts. Render thread, inside a frame.
#pragma once

// The dimmed screen with the menu's texts.
void draw_menu_overlay();
