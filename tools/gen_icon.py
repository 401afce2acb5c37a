#!/usr/bin/env python3
"""Generate the desktop icon: a 256x256 RGBA PNG of a quill feather over
green hills under a daytime sky with its sun, on a rounded tile. The hills
and the sky take their colours from the game's own generated textures
(tools/gen_textures.py).

Every run produces the same bytes.

Usage: gen_icon.py OUTPUT_PNG
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_textures as textures  # noqa: E402

SIZE = 256
CORNER = 44                    # radius of the tile's corners
SKY_TOP = (62, 118, 200, 255)
SKY_BOTTOM = (168, 210, 242, 255)
SUN = (255, 226, 120, 255)
SUN_CENTRE, SUN_RADIUS = (186, 70), 24
HILLS = [(150, 22, 40.0, 0.6, 0.80), (178, 16, 31.0, 2.1, 1.00)]  # (base y, height, wavelength, phase, light)
# The quill runs from its tip (bottom left) to the top of its vane.
QUILL_TIP, QUILL_TOP = (64, 214), (184, 44)
VANE_WIDTH = 30
FEATHER = (250, 250, 246, 255)
FEATHER_SHADE = (214, 220, 230, 255)
SHAFT = (120, 110, 100, 255)


def inside_rounded_square(x, y):
    cx = min(max(x, CORNER), SIZE - 1 - CORNER)
    cy = min(max(y, CORNER), SIZE - 1 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def grass_colour(light, x, y):
    """A texel of the atlas's grass tile, repeated over the hills."""
    tile = GRASS_TILE.get(x % textures.TILE, y % textures.TILE)
    return textures.clamp_colour((tile[0] * light, tile[1] * light, tile[2] * light, 255))


def background(x, y):
    colour = textures.mix(SKY_TOP, SKY_BOTTOM, y / (SIZE - 1))
    if math.hypot(x - SUN_CENTRE[0], y - SUN_CENTRE[1]) <= SUN_RADIUS:
        colour = SUN
    for base, height, wavelength, phase, light in HILLS:
        if y >= base - height * math.sin(x / wavelength + phase):
            colour = grass_colour(light, x // 3, y // 3)
    return colour


def quill(x, y):
    """The feather's colour at the pixel, or None."""
    ax, ay = QUILL_TIP
    bx, by = QUILL_TOP
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length
    along = ((x - ax) * ux + (y - ay) * uy) / length   # 0 at the tip, 1 at the top
    across = (x - ax) * -uy + (y - ay) * ux            # pixels off the shaft
    if not 0.0 <= along <= 1.0:
        return None
    if abs(across) <= 1.2:
        return SHAFT
    # The vane starts a third of the way up, widest at two thirds, round at the top.
    if along < 0.3:
        return None
    half = VANE_WIDTH * math.sin(math.pi * (along - 0.3) / 0.7) ** 0.7
    if abs(across) <= half:
        # Barbs: fine diagonal stripes on the shaded side.
        return FEATHER_SHADE if across > 0 and int(along * 60 + abs(across) * 0.3) % 4 == 0 else FEATHER
    return None


def make_icon():
    icon = textures.Image(SIZE, SIZE)
    for y in range(SIZE):
        for x in range(SIZE):
            if inside_rounded_square(x, y):
                icon.set(x, y, quill(x, y) or background(x, y))
    return icon


GRASS_TILE = textures.TILE_PAINTERS["grass_top"](1)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: gen_icon.py OUTPUT_PNG\n")
        return 2
    textures.write_png(argv[1], make_icon())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
