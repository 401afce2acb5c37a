#!/usr/bin/env python3
"""Generate the game's checked-in textures.

Writes four 8-bit RGBA PNGs (colour type 6):

  texture.png  256x256 block atlas, 16x16 tiles of 16x16 px.  Tile i sits at
               column i % 16, row i // 16, counted from the top-left corner
               (PNG row 0 is the top of the image).
  font.png     128x128 glyph sheet, 8x8 cells for codes 0..255 laid out the
               same way; white glyphs on a transparent background.
  sky.png      64x64 sky colours: x is the time of day (left and right edges
               are midnight, the middle is noon), y goes from the zenith (top)
               down to the horizon (bottom).
  sign.png     64x64 wooden sign board.

Everything is procedural and seeded, so every run produces the same bytes.

Usage: gen_textures.py [OUTPUT_DIR]   (default: ../textures next to this file)
"""

import math
import os
import struct
import sys
import zlib

# Atlas tile index -> name.  Tiles 17..23 are plants drawn on a transparent
# background (meant for alpha-tested cut-outs), tile 7 is glass; every other
# tile is fully opaque.  Tiles 64..255 are left empty.
TILE_NAMES = {
    0: "missing",
    1: "grass_top",
    2: "sand",
    3: "stone",
    4: "brick",
    5: "planks",
    6: "cobblestone",
    7: "glass",
    8: "dirt",
    9: "leaves",
    10: "log_bark",
    11: "snow",
    12: "water",
    13: "gold_ore",
    14: "dark_planks",
    15: "clay",
    16: "grass_side",
    17: "yellow_flower",
    18: "tall_grass",
    19: "red_flower",
    20: "mushroom",
    21: "sapling",
    22: "blue_flower",
    23: "fern",
    24: "wool_white",
    25: "wool_light_gray",
    26: "wool_gray",
    27: "wool_black",
    28: "wool_red",
    29: "wool_orange",
    30: "wool_yellow",
    31: "wool_lime",
    32: "wool_green",
    33: "wool_cyan",
    34: "wool_light_blue",
    35: "wool_blue",
    36: "wool_purple",
    37: "wool_magenta",
    38: "wool_pink",
    39: "wool_brown",
    40: "log_top",
    41: "gravel",
    42: "sandstone",
    43: "mossy_cobblestone",
    44: "smooth_stone",
    45: "stone_bricks",
    46: "obsidian",
    47: "ice",
    48: "coal_ore",
    49: "iron_ore",
    50: "crystal_ore",
    51: "iron_block",
    52: "gold_block",
    53: "copper_block",
    54: "crystal_block",
    55: "bookshelf",
    56: "checker_tiles",
    57: "blue_tiles",
    58: "lava",
    59: "hay_bale",
    60: "crate",
    61: "lamp",
    62: "terracotta",
    63: "cactus_side",
}

TILE = 16            # tile edge in pixels
ATLAS_TILES = 16     # tiles per atlas row / column
CLEAR = (0, 0, 0, 0)


# --------------------------------------------------------------------------
# Image and PNG output
# --------------------------------------------------------------------------

class Image:
    """A plain RGBA pixel grid; (0, 0) is the top-left pixel."""

    def __init__(self, width, height, fill=CLEAR):
        self.width = width
        self.height = height
        self.pixels = [fill] * (width * height)

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = clamp_colour(colour)

    def blit(self, src, ox, oy):
        for y in range(src.height):
            for x in range(src.width):
                self.set(ox + x, oy + y, src.get(x, y))


def write_png(path, image):
    """Write `image` as a non-interlaced 8-bit RGBA PNG (filter 0 rows)."""
    raw = bytearray()
    for y in range(image.height):
        raw.append(0)
        for x in range(image.width):
            raw.extend(image.get(x, y))

    def chunk(tag, data):
        body = tag + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 6, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


# --------------------------------------------------------------------------
# Colour and noise helpers
# --------------------------------------------------------------------------

def clamp_colour(c):
    r, g, b = (max(0, min(255, int(round(v)))) for v in c[:3])
    a = max(0, min(255, int(round(c[3])))) if len(c) > 3 else 255
    return (r, g, b, a)


def rgb(r, g, b, a=255):
    return (r, g, b, a)


def tint(colour, factor):
    """Scale the RGB part of a colour, keeping alpha."""
    c = clamp_colour(colour)
    return clamp_colour((c[0] * factor, c[1] * factor, c[2] * factor, c[3]))


def mix(a, b, t):
    a = clamp_colour(a)
    b = clamp_colour(b)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def smoothstep(lo, hi, v):
    t = max(0.0, min(1.0, (v - lo) / (hi - lo)))
    return t * t * (3 - 2 * t)


def hash32(*values):
    """Small integer hash; the same inputs always give the same result."""
    h = 0x811C9DC5
    for v in values:
        h ^= v & 0xFFFFFFFF
        h = (h * 0x01000193) & 0xFFFFFFFF
        h ^= h >> 15
        h = (h * 0x2C1B3C6D) & 0xFFFFFFFF
        h ^= h >> 12
    h = (h * 0x297A2D39) & 0xFFFFFFFF
    h ^= h >> 15
    return h


def rand01(seed, x, y=0):
    return hash32(seed, x, y) / 4294967296.0


def smooth_noise(seed, x, y, cell_x, cell_y=None, period=TILE):
    """Value noise in [0, 1) that wraps every `period` pixels on both axes,
    so neighbouring blocks tile seamlessly."""
    cell_y = cell_y or cell_x
    nx, ny = max(1, period // cell_x), max(1, period // cell_y)
    gx, gy = x / cell_x, y / cell_y
    x0, y0 = math.floor(gx), math.floor(gy)
    fx, fy = gx - x0, gy - y0
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)

    def corner(cx, cy):
        return rand01(seed, cx % nx, cy % ny)

    top = corner(x0, y0) + (corner(x0 + 1, y0) - corner(x0, y0)) * sx
    bottom = corner(x0, y0 + 1) + (corner(x0 + 1, y0 + 1) - corner(x0, y0 + 1)) * sx
    return top + (bottom - top) * sy


def grain(seed, x, y, cell=4, speckle=0.5):
    """Blend of smooth noise and per-pixel speckle, centred on 0 (-0.5..0.5)."""
    return (smooth_noise(seed, x, y, cell) * (1 - speckle)
            + rand01(seed + 7919, x, y) * speckle) - 0.5


def noisy(base, seed, x, y, amount=0.12, cell=4, speckle=0.5):
    return tint(base, 1 + 2 * amount * grain(seed, x, y, cell, speckle))


def wrap_dist(ax, ay, bx, by, period=TILE):
    dx = abs(ax - bx)
    dy = abs(ay - by)
    dx = min(dx, period - dx)
    dy = min(dy, period - dy)
    return math.hypot(dx, dy)


def cell_points(seed, count):
    return [(rand01(seed, i, 1) * TILE, rand01(seed, i, 2) * TILE)
            for i in range(count)]


def nearest_cells(points, x, y):
    """(index of nearest point, its distance, gap to the second nearest)."""
    dists = sorted((wrap_dist(x + 0.5, y + 0.5, px, py), i)
                   for i, (px, py) in enumerate(points))
    return dists[0][1], dists[0][0], dists[1][0] - dists[0][0]


def new_tile(fill=CLEAR):
    return Image(TILE, TILE, fill)


def fill_tile(fn):
    """Build a tile by calling fn(x, y) for every pixel."""
    t = new_tile()
    for y in range(TILE):
        for x in range(TILE):
            t.set(x, y, fn(x, y))
    return t


def draw_line(img, x0, y0, x1, y1, colour):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        img.set(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps),
                colour)


def pixel_art(rows, palette):
    """Tile from 16 strings of 16 characters; '.' is transparent."""
    assert len(rows) == TILE and all(len(r) == TILE for r in rows), rows
    t = new_tile()
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch != ".":
                t.set(x, y, palette[ch])
    return t


# --------------------------------------------------------------------------
# Atlas tiles: natural blocks
# --------------------------------------------------------------------------

def tile_missing(seed):
    return fill_tile(lambda x, y: rgb(200, 0, 200) if (x // 4 + y // 4) % 2
                     else rgb(24, 24, 24))


def tile_grass_top(seed):
    base = rgb(92, 158, 58)

    def px(x, y):
        c = noisy(base, seed, x, y, 0.14, 4, 0.55)
        r = rand01(seed + 1, x, y)
        if r < 0.08:
            c = tint(c, 1.18)
        elif r > 0.93:
            c = tint(c, 0.8)
        return c
    return fill_tile(px)


def tile_sand(seed):
    base = rgb(219, 206, 150)

    def px(x, y):
        c = noisy(base, seed, x, y, 0.05, 8, 0.7)
        if rand01(seed + 1, x, y) > 0.94:
            c = tint(c, 0.86)
        return c
    return fill_tile(px)


def stone_pixel(seed, x, y, base=rgb(128, 128, 128)):
    c = noisy(base, seed, x, y, 0.10, 4, 0.4)
    streak = smooth_noise(seed + 3, x, y, 8, 2)
    if streak > 0.78:
        c = tint(c, 0.82)
    return c


def tile_stone(seed):
    return fill_tile(lambda x, y: stone_pixel(seed, x, y))


def tile_brick(seed):
    mortar = rgb(188, 180, 168)

    def px(x, y):
        row = y // 4
        shift = 4 if row % 2 else 0
        xx = (x + shift) % TILE
        if y % 4 == 3 or xx % 8 == 7:
            return noisy(mortar, seed, x, y, 0.04, 4, 1.0)
        brick = hash32(seed, row, xx // 8)
        base = tint(rgb(150, 62, 44), 0.9 + (brick % 100) / 500)
        c = noisy(base, seed, x, y, 0.07, 4, 0.6)
        if y % 4 == 0:
            c = tint(c, 1.1)
        return c
    return fill_tile(px)


def planks_pixel(seed, x, y, base):
    board = y // 4
    seams = (3, 11, 6, 14)
    shade = 0.95 + rand01(seed, board, 99) * 0.1
    streaks = smooth_noise(seed, x, y, 8, 1)
    c = tint(base, shade * (0.9 + 0.2 * streaks))
    c = tint(c, 1 + 0.05 * (rand01(seed + 2, x, y) - 0.5))
    if y % 4 == 3:
        c = tint(c, 0.62)
    elif x == seams[board]:
        c = tint(c, 0.7)
    elif y % 4 == 0:
        c = tint(c, 1.06)
    return c


def tile_planks(seed):
    return fill_tile(lambda x, y: planks_pixel(seed, x, y, rgb(184, 142, 86)))


def tile_dark_planks(seed):
    return fill_tile(lambda x, y: planks_pixel(seed, x, y, rgb(124, 72, 44)))


def cobble_pixel(seed, x, y, points, gap_colour=rgb(60, 60, 62)):
    idx, dist, gap = nearest_cells(points, x, y)
    if gap < 1.0:
        return noisy(gap_colour, seed, x, y, 0.06, 4, 1.0)
    grey = 96 + (hash32(seed, idx) % 60)
    c = tint(rgb(grey, grey, grey + 2), 1.12 - 0.035 * dist)
    return noisy(c, seed + 5, x, y, 0.05, 4, 1.0)


def tile_cobblestone(seed):
    points = cell_points(seed, 9)
    return fill_tile(lambda x, y: cobble_pixel(seed, x, y, points))


def tile_glass(seed):
    frame = rgb(206, 232, 242)

    def px(x, y):
        if x in (0, TILE - 1) or y in (0, TILE - 1):
            corner = x in (0, TILE - 1) and y in (0, TILE - 1)
            return tint(frame, 0.82 if corner else 1.0)
        # two faint diagonal glints on otherwise clear glass
        if 3 <= x <= 6 and x + y in (9, 10):
            return rgb(255, 255, 255, 150)
        if 8 <= x <= 9 and x + y in (17,):
            return rgb(255, 255, 255, 110)
        return CLEAR
    return fill_tile(px)


def dirt_pixel(seed, x, y):
    c = noisy(rgb(134, 96, 67), seed, x, y, 0.12, 4, 0.6)
    r = rand01(seed + 1, x, y)
    if r > 0.92:
        c = tint(c, 0.72)
    elif r < 0.05:
        c = tint(c, 1.22)
    return c


def tile_dirt(seed):
    return fill_tile(lambda x, y: dirt_pixel(seed, x, y))


def tile_leaves(seed):
    def px(x, y):
        clump = smooth_noise(seed, x, y, 4)
        r = rand01(seed + 1, x, y)
        if r > 0.86 or clump < 0.25:
            return tint(rgb(28, 72, 24), 0.9 + 0.2 * r)
        c = noisy(rgb(52, 118, 42), seed + 2, x, y, 0.14, 2, 0.6)
        return tint(c, 1.2) if r < 0.1 else c
    return fill_tile(px)


def tile_log_bark(seed):
    grooves = (1, 5, 10, 13)

    def px(x, y):
        c = tint(rgb(104, 80, 54), 0.85 + 0.3 * rand01(seed, x))
        for i, gx in enumerate(grooves):
            # each groove wanders a pixel left or right as it runs down
            wobble = round(smooth_noise(seed + i, 0, y, 1, 4) * 2 - 1)
            col = (gx + wobble) % TILE
            if x == col:
                c = rgb(58, 42, 28)
            elif x == (col + 1) % TILE:
                c = tint(c, 0.82)
        return noisy(c, seed + 1, x, y, 0.06, 4, 1.0)
    return fill_tile(px)


def tile_snow(seed):
    def px(x, y):
        c = noisy(rgb(240, 244, 250), seed, x, y, 0.03, 4, 0.5)
        if rand01(seed + 1, x, y) > 0.9:
            c = rgb(220, 230, 245)
        return c
    return fill_tile(px)


def tile_water(seed):
    def px(x, y):
        wave = math.sin(2 * math.pi * (x / 16 + 2 * y / 16)
                        + 2 * math.pi * smooth_noise(seed, x, y, 8))
        c = tint(rgb(46, 94, 198), 1 + 0.08 * wave)
        if wave > 0.85:
            c = rgb(104, 150, 232)
        return noisy(c, seed + 1, x, y, 0.03, 4, 1.0)
    return fill_tile(px)


def ore_tile(seed, colour, blobs=4):
    """Stone with a few small clusters of mineral."""
    t = fill_tile(lambda x, y: stone_pixel(3, x, y))
    shape = ((0, 0), (1, 0), (0, 1), (1, 1), (2, 1), (1, 2), (2, 2), (-1, 1))
    for i in range(blobs):
        # one cluster per quadrant, so the mineral is spread over the face
        bx = (i % 2) * 8 + int(rand01(seed, i, 10) * 6) + 1
        by = (i // 2 % 2) * 8 + int(rand01(seed, i, 11) * 6) + 1
        for j, (dx, dy) in enumerate(shape):
            if j >= 5 and rand01(seed, i, 20 + j) < 0.5:
                continue
            c = tint(colour, 1.25 if (dx, dy) == (0, 0) else
                     0.85 + 0.2 * rand01(seed, i * 7 + j, 12))
            t.set((bx + dx) % TILE, (by + dy) % TILE, c)
    return t


def tile_gold_ore(seed):
    return ore_tile(seed, rgb(232, 190, 56))


def tile_clay(seed):
    def px(x, y):
        c = noisy(rgb(158, 164, 178), seed, x, y, 0.04, 8, 0.3)
        if rand01(seed + 1, x, y) > 0.96:
            c = tint(c, 0.9)
        return c
    return fill_tile(px)


def tile_grass_side(seed):
    def px(x, y):
        depth = 3 + int(rand01(seed, x) * 3)
        if y < depth:
            return noisy(rgb(92, 158, 58), seed + 1, x, y, 0.12, 4, 0.6)
        if y == depth:
            return tint(dirt_pixel(8, x, y), 0.8)
        return dirt_pixel(8, x, y)
    return fill_tile(px)


# --------------------------------------------------------------------------
# Atlas tiles: plants (transparent background)
# --------------------------------------------------------------------------

PLANT_PALETTE = {
    "g": rgb(62, 140, 44),    # stem green
    "G": rgb(38, 96, 30),     # dark green
    "l": rgb(110, 186, 70),   # light green
    "y": rgb(246, 214, 52),   # yellow
    "o": rgb(232, 128, 30),   # orange
    "r": rgb(214, 40, 36),    # red
    "R": rgb(140, 20, 24),    # dark red
    "w": rgb(246, 244, 236),  # white
    "b": rgb(70, 110, 230),   # blue
    "B": rgb(36, 60, 160),    # dark blue
    "n": rgb(120, 82, 46),    # brown
    "c": rgb(228, 214, 186),  # cream
}

YELLOW_FLOWER = (
    "................",
    "................",
    "................",
    "......y.y.......",
    ".....yyoyy......",
    "....yyoooyy.....",
    ".....yyoyy......",
    "......y.y.......",
    ".......g........",
    ".......g........",
    ".....l.g........",
    ".....llg..l.....",
    "......lg.ll.....",
    ".......gll......",
    ".......g........",
    ".......g........",
)

TALL_GRASS = (
    "................",
    "................",
    "..........l.....",
    "...l......l.....",
    "...l.....l......",
    "...g.....l...l..",
    "....g....g...l..",
    ".l..g..l.g..l...",
    ".l..g..l.g..g...",
    ".g..g..g.g..g...",
    "..g.gg.g.g.g....",
    "..g..g.g.gg.....",
    "..gg.g.gg.g.....",
    "...g.gggg.g.....",
    "...gggGgggG.....",
    "....gGGgGg......",
)

RED_FLOWER = (
    "................",
    "................",
    "................",
    ".....r.r.r......",
    ".....rrrrr......",
    ".....rRrRr......",
    ".....rrrrr......",
    "......rRr.......",
    ".......g........",
    ".......g..l.....",
    "..l....g.ll.....",
    "..ll...gll......",
    "...ll..gl.......",
    "....llgg........",
    ".......g........",
    ".......g........",
)

MUSHROOM = (
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "......rrrr......",
    "....rrwrrrrr....",
    "...rrrrrrwwrr...",
    "...rwwrrrrrrr...",
    "..rrrrrrrrrwrr..",
    "..RRRRRRRRRRRR..",
    "......cccc......",
    "......cccc......",
    "......cccc......",
    ".....cccccc.....",
)

SAPLING = (
    "................",
    "................",
    ".......l........",
    "......lll.......",
    ".....llgll......",
    "...l.lgggl.l....",
    "..lll.lgl.lll...",
    "..lgGl.n.lGgl...",
    "...GG..n..GG....",
    ".......n.l......",
    ".....l.nlgl.....",
    "....lgln.l......",
    ".....l.n........",
    ".......n........",
    ".......n........",
    "......nnn.......",
)

BLUE_FLOWER = (
    "................",
    "................",
    "......b.b.......",
    "....b.bbb.b.....",
    ".....bbwbb......",
    "...bbbwwwbbb....",
    ".....bbwbb......",
    "....b.bBb.b.....",
    "......bgb.......",
    ".......g........",
    ".......g.l......",
    "..l....gll......",
    "...ll..gl.......",
    "....llgg........",
    ".......g........",
    ".......g........",
)

FERN = (
    "................",
    ".......l........",
    "......lgl.......",
    ".......g........",
    ".l...llgll...l..",
    "lgl....g....lgl.",
    ".gl.ll.g.ll.lg..",
    "..g..llgll..g...",
    ".lgll..g..llgl..",
    "...ggl.g.lgg....",
    ".ll..ggggg..ll..",
    "...ll.ggg.ll....",
    ".....GgggG......",
    "......GgG.......",
    ".......g........",
    ".......G........",
)


def plant(rows):
    return lambda seed: pixel_art(rows, PLANT_PALETTE)


# --------------------------------------------------------------------------
# Atlas tiles: wool, minerals, crafted blocks
# --------------------------------------------------------------------------

WOOL_COLOURS = {
    "wool_white": rgb(232, 232, 228),
    "wool_light_gray": rgb(164, 166, 168),
    "wool_gray": rgb(92, 94, 98),
    "wool_black": rgb(34, 32, 38),
    "wool_red": rgb(176, 44, 40),
    "wool_orange": rgb(232, 124, 32),
    "wool_yellow": rgb(238, 206, 48),
    "wool_lime": rgb(124, 196, 40),
    "wool_green": rgb(70, 100, 36),
    "wool_cyan": rgb(28, 146, 150),
    "wool_light_blue": rgb(96, 170, 224),
    "wool_blue": rgb(48, 60, 166),
    "wool_purple": rgb(122, 50, 176),
    "wool_magenta": rgb(196, 72, 188),
    "wool_pink": rgb(238, 150, 176),
    "wool_brown": rgb(112, 72, 42),
}


def wool(name):
    base = WOOL_COLOURS[name]

    def make(seed):
        def px(x, y):
            f = 1 + 0.10 * grain(seed, x, y, 4, 0.4)
            if (x + 2 * y) % 4 == 0:
                f += 0.05
            elif (x + 2 * y) % 4 == 2:
                f -= 0.04
            return tint(base, f)
        return fill_tile(px)
    return make


def tile_log_top(seed):
    def px(x, y):
        dx, dy = x - 7.5, y - 7.5
        if max(abs(dx), abs(dy)) > 6.5:
            return noisy(rgb(100, 76, 52), seed, x, y, 0.1, 2, 0.6)
        d = math.hypot(dx, dy) + 0.6 * smooth_noise(seed, x, y, 4)
        base = rgb(196, 156, 98) if int(d * 0.9) % 2 == 0 else rgb(168, 126, 74)
        return noisy(base, seed + 1, x, y, 0.04, 4, 1.0)
    return fill_tile(px)


def tile_gravel(seed):
    points = cell_points(seed, 16)

    def px(x, y):
        idx, dist, gap = nearest_cells(points, x, y)
        if gap < 0.6:
            return rgb(78, 72, 70)
        tone = hash32(seed, idx) % 4
        base = (rgb(150, 144, 140), rgb(120, 114, 112),
                rgb(166, 150, 132), rgb(104, 100, 100))[tone]
        return noisy(tint(base, 1.1 - 0.05 * dist), seed + 1, x, y, 0.05, 4, 1.0)
    return fill_tile(px)


def tile_sandstone(seed):
    def px(x, y):
        band = (0, 0, 1, 0, 2, 0, 0, 1, 0, 0, 2, 0, 1, 0, 0, 3)[y]
        c = noisy(rgb(214, 184, 126), seed, x, y, 0.05, 8, 0.6)
        return tint(c, (1.0, 0.94, 1.06, 0.82)[band])
    return fill_tile(px)


def tile_mossy_cobblestone(seed):
    points = cell_points(6, 9)

    def px(x, y):
        c = cobble_pixel(6, x, y, points)
        moss = smooth_noise(seed, x, y, 8) * 0.5 + smooth_noise(seed + 2, x, y, 4) * 0.5
        if moss > 0.5:
            m = noisy(rgb(78, 124, 50), seed + 1, x, y, 0.12, 4, 0.8)
            c = mix(c, m, min(1.0, (moss - 0.5) * 5))
        return c
    return fill_tile(px)


def tile_smooth_stone(seed):
    def px(x, y):
        c = noisy(rgb(170, 170, 172), seed, x, y, 0.03, 8, 0.5)
        if x in (0, TILE - 1) or y in (0, TILE - 1):
            c = tint(c, 0.78)
        return c
    return fill_tile(px)


def tile_stone_bricks(seed):
    def px(x, y):
        row = y // 8
        shift = 8 if row % 2 else 0
        xx = (x + shift) % TILE
        if y % 8 == 7 or xx == 15:
            return rgb(70, 70, 72)
        c = stone_pixel(seed, x, y, rgb(118, 118, 120))
        if y % 8 == 0 or xx == 0:
            c = tint(c, 1.15)
        elif y % 8 == 6 or xx == 14:
            c = tint(c, 0.88)
        return c
    return fill_tile(px)


def tile_obsidian(seed):
    def px(x, y):
        c = noisy(rgb(28, 20, 42), seed, x, y, 0.2, 4, 0.4)
        if smooth_noise(seed + 1, x, y, 4) > 0.72:
            c = rgb(74, 50, 112)
        return c
    return fill_tile(px)


def tile_ice(seed):
    t = fill_tile(lambda x, y: noisy(rgb(164, 204, 242), seed, x, y, 0.05, 8, 0.3))
    cracks = (((2, 3), (7, 6), (9, 11)), ((7, 6), (13, 4)), ((11, 10), (14, 14)))
    for path in cracks:
        for (x0, y0), (x1, y1) in zip(path, path[1:]):
            draw_line(t, x0, y0, x1, y1, rgb(232, 244, 255))
    return t


def tile_coal_ore(seed):
    return ore_tile(seed, rgb(38, 36, 36), 5)


def tile_iron_ore(seed):
    return ore_tile(seed, rgb(216, 170, 136))


def tile_crystal_ore(seed):
    return ore_tile(seed, rgb(70, 226, 220))


def metal_block(base, seed):
    def px(x, y):
        sheen = 1 + 0.12 * math.cos((x + y) * math.pi / 16)
        c = noisy(tint(base, sheen), seed, x, y, 0.03, 4, 1.0)
        if x == 0 or y == 0:
            c = tint(c, 1.2)
        elif x == TILE - 1 or y == TILE - 1:
            c = tint(c, 0.7)
        elif x in (1, TILE - 2) or y in (1, TILE - 2):
            c = tint(c, 0.9)
        return c
    return fill_tile(px)


def tile_iron_block(seed):
    return metal_block(rgb(200, 204, 210), seed)


def tile_gold_block(seed):
    return metal_block(rgb(236, 188, 52), seed)


def tile_copper_block(seed):
    t = metal_block(rgb(192, 108, 60), seed)
    for i in range(6):   # a few spots of green patina
        x = int(rand01(seed, i, 1) * 12) + 2
        y = int(rand01(seed, i, 2) * 12) + 2
        t.set(x, y, rgb(86, 160, 130))
    return t


def tile_crystal_block(seed):
    def px(x, y):
        c = rgb(80, 208, 214)
        if (x + y) % 8 == 0 or (x - y) % 8 == 0:
            c = rgb(190, 252, 250)
        elif (x + y) % 8 in (1, 7):
            c = tint(c, 0.85)
        if x in (0, TILE - 1) or y in (0, TILE - 1):
            c = rgb(40, 140, 150)
        return c
    return fill_tile(px)


def tile_bookshelf(seed):
    spines = (rgb(150, 40, 36), rgb(48, 82, 150), rgb(60, 118, 56),
              rgb(190, 160, 70), rgb(104, 60, 120), rgb(170, 90, 40))

    def px(x, y):
        if y < 2 or y > 13 or y in (7, 8) or x in (0, TILE - 1):
            return planks_pixel(seed, x, y, rgb(170, 128, 76))
        shelf = 0 if y < 7 else 1
        book = hash32(seed, x // 2, shelf)
        top = 2 + shelf * 7 + (book >> 8) % 2
        if y < top or (book >> 12) % 7 == 0:
            return rgb(52, 36, 22)         # gap at the back of the shelf
        c = spines[book % len(spines)]
        if x % 2 == 1:
            c = tint(c, 0.8)
        if y == top + 1:
            c = tint(c, 1.3)             # band on the spine
        return c
    return fill_tile(px)


def tile_checker_tiles(seed):
    def px(x, y):
        base = rgb(230, 228, 220) if (x // 4 + y // 4) % 2 == 0 else rgb(40, 40, 46)
        return noisy(base, seed, x, y, 0.02, 4, 1.0)
    return fill_tile(px)


def tile_blue_tiles(seed):
    def px(x, y):
        lx, ly = x % 8, y % 8
        if lx == 7 or ly == 7:
            return rgb(200, 200, 196)
        if abs(lx - 3) + abs(ly - 3) == 2:
            return rgb(236, 240, 248)
        if abs(lx - 3) + abs(ly - 3) == 0:
            return rgb(240, 196, 60)
        return noisy(rgb(44, 86, 176), seed, x, y, 0.04, 4, 1.0)
    return fill_tile(px)


def tile_lava(seed):
    def px(x, y):
        n = smooth_noise(seed, x, y, 4) * 0.7 + smooth_noise(seed + 1, x, y, 8) * 0.3
        if n > 0.66:
            return mix(rgb(246, 150, 30), rgb(255, 228, 96), min(1.0, (n - 0.66) * 5))
        return mix(rgb(150, 28, 10), rgb(240, 100, 20), n / 0.66)
    return fill_tile(px)


def tile_hay_bale(seed):
    def px(x, y):
        if y in (3, 12):
            return rgb(128, 86, 38)
        straw = smooth_noise(seed, x, y, 1, 8)
        c = tint(rgb(214, 182, 64), 0.85 + 0.3 * straw)
        return noisy(c, seed + 1, x, y, 0.04, 4, 1.0)
    return fill_tile(px)


def tile_crate(seed):
    frame = rgb(110, 72, 40)

    def px(x, y):
        if x < 2 or y < 2 or x > 13 or y > 13:
            c = noisy(frame, seed, x, y, 0.08, 4, 0.7)
            return tint(c, 1.15) if x == 0 or y == 0 else c
        if abs(x - y) <= 1:
            return noisy(tint(frame, 1.1), seed, x, y, 0.08, 4, 0.7)
        return planks_pixel(seed, x, y, rgb(178, 130, 78))
    return fill_tile(px)


def tile_lamp(seed):
    def px(x, y):
        if x in (0, TILE - 1) or y in (0, TILE - 1):
            return rgb(70, 56, 40)
        if x in (7, 8) or y in (7, 8):
            return rgb(120, 96, 60)
        d = math.hypot((x % 8) - 3, (y % 8) - 3)
        return mix(rgb(255, 246, 200), rgb(248, 188, 72), min(1.0, d / 4.5))
    return fill_tile(px)


def tile_terracotta(seed):
    def px(x, y):
        c = noisy(rgb(176, 92, 62), seed, x, y, 0.05, 4, 0.8)
        d = abs(x - 7.5) + abs(y - 7.5)
        if 4 <= d < 5.5 or 10 <= d < 11:
            c = rgb(226, 196, 150)
        elif d < 2:
            c = rgb(98, 52, 40)
        return c
    return fill_tile(px)


def tile_cactus_side(seed):
    def px(x, y):
        c = noisy(rgb(72, 142, 56), seed, x, y, 0.06, 4, 0.8)
        if x % 4 == 0:
            c = tint(c, 0.7)
        elif x % 4 == 2 and (y + x) % 5 == 0:
            c = rgb(236, 232, 190)       # spine
        return c
    return fill_tile(px)


TILE_PAINTERS = {
    "missing": tile_missing,
    "grass_top": tile_grass_top,
    "sand": tile_sand,
    "stone": tile_stone,
    "brick": tile_brick,
    "planks": tile_planks,
    "cobblestone": tile_cobblestone,
    "glass": tile_glass,
    "dirt": tile_dirt,
    "leaves": tile_leaves,
    "log_bark": tile_log_bark,
    "snow": tile_snow,
    "water": tile_water,
    "gold_ore": tile_gold_ore,
    "dark_planks": tile_dark_planks,
    "clay": tile_clay,
    "grass_side": tile_grass_side,
    "yellow_flower": plant(YELLOW_FLOWER),
    "tall_grass": plant(TALL_GRASS),
    "red_flower": plant(RED_FLOWER),
    "mushroom": plant(MUSHROOM),
    "sapling": plant(SAPLING),
    "blue_flower": plant(BLUE_FLOWER),
    "fern": plant(FERN),
    "log_top": tile_log_top,
    "gravel": tile_gravel,
    "sandstone": tile_sandstone,
    "mossy_cobblestone": tile_mossy_cobblestone,
    "smooth_stone": tile_smooth_stone,
    "stone_bricks": tile_stone_bricks,
    "obsidian": tile_obsidian,
    "ice": tile_ice,
    "coal_ore": tile_coal_ore,
    "iron_ore": tile_iron_ore,
    "crystal_ore": tile_crystal_ore,
    "iron_block": tile_iron_block,
    "gold_block": tile_gold_block,
    "copper_block": tile_copper_block,
    "crystal_block": tile_crystal_block,
    "bookshelf": tile_bookshelf,
    "checker_tiles": tile_checker_tiles,
    "blue_tiles": tile_blue_tiles,
    "lava": tile_lava,
    "hay_bale": tile_hay_bale,
    "crate": tile_crate,
    "lamp": tile_lamp,
    "terracotta": tile_terracotta,
    "cactus_side": tile_cactus_side,
}
TILE_PAINTERS.update({name: wool(name) for name in WOOL_COLOURS})


def make_atlas():
    atlas = Image(TILE * ATLAS_TILES, TILE * ATLAS_TILES)
    for index, name in sorted(TILE_NAMES.items()):
        tile = TILE_PAINTERS[name](index)
        atlas.blit(tile, (index % ATLAS_TILES) * TILE, (index // ATLAS_TILES) * TILE)
    return atlas


# --------------------------------------------------------------------------
# Font
# --------------------------------------------------------------------------

# 5x7 glyphs: seven rows per glyph, top row first; bit 4 (0x10) is the
# leftmost column.  Each glyph is drawn at the top-left of its 8x8 cell
# (columns 0..4, rows 0..6), leaving column 5+ and row 7 as spacing.
# Letters with descenders (g j p q y) sit one row higher to fit the box.
GLYPHS = {
    " ": (0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00),
    "!": (0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04),
    '"': (0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00),
    "#": (0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A),
    "$": (0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04),
    "%": (0x19, 0x1A, 0x02, 0x04, 0x08, 0x0B, 0x13),
    "&": (0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D),
    "'": (0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00),
    "(": (0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02),
    ")": (0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08),
    "*": (0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00),
    "+": (0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00),
    ",": (0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08),
    "-": (0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00),
    ".": (0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C),
    "/": (0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00),
    "0": (0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E),
    "1": (0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E),
    "2": (0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F),
    "3": (0x0E, 0x11, 0x01, 0x06, 0x01, 0x11, 0x0E),
    "4": (0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02),
    "5": (0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E),
    "6": (0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E),
    "7": (0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08),
    "8": (0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E),
    "9": (0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C),
    ":": (0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00),
    ";": (0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08),
    "<": (0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02),
    "=": (0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00),
    ">": (0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08),
    "?": (0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04),
    "@": (0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E),
    "A": (0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11),
    "B": (0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E),
    "C": (0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E),
    "D": (0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E),
    "E": (0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F),
    "F": (0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10),
    "G": (0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F),
    "H": (0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11),
    "I": (0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E),
    "J": (0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C),
    "K": (0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11),
    "L": (0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F),
    "M": (0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11),
    "N": (0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11),
    "O": (0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E),
    "P": (0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10),
    "Q": (0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D),
    "R": (0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11),
    "S": (0x0E, 0x11, 0x10, 0x0E, 0x01, 0x11, 0x0E),
    "T": (0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04),
    "U": (0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E),
    "V": (0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04),
    "W": (0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A),
    "X": (0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11),
    "Y": (0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04),
    "Z": (0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F),
    "[": (0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E),
    "\\": (0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00),
    "]": (0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E),
    "^": (0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00),
    "_": (0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F),
    "`": (0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00),
    "a": (0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F),
    "b": (0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E),
    "c": (0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E),
    "d": (0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F),
    "e": (0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E),
    "f": (0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08),
    "g": (0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E),
    "h": (0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11),
    "i": (0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E),
    "j": (0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C),
    "k": (0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12),
    "l": (0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E),
    "m": (0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11),
    "n": (0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11),
    "o": (0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E),
    "p": (0x00, 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10),
    "q": (0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x01),
    "r": (0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10),
    "s": (0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E),
    "t": (0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06),
    "u": (0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D),
    "v": (0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04),
    "w": (0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A),
    "x": (0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11),
    "y": (0x00, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E),
    "z": (0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F),
    "{": (0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02),
    "|": (0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04),
    "}": (0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08),
    "~": (0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00),
    # code 127 (DEL): a hollow box, handy as a "no such glyph" marker
    "\x7f": (0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F),
}

FONT_CELL = 8
GLYPH_WIDTH = 5


def make_font():
    font = Image(FONT_CELL * 16, FONT_CELL * 16)
    white = rgb(255, 255, 255)
    for ch, rows in sorted(GLYPHS.items()):
        code = ord(ch)
        ox, oy = (code % 16) * FONT_CELL, (code // 16) * FONT_CELL
        for y, bits in enumerate(rows):
            for x in range(GLYPH_WIDTH):
                if bits & (1 << (GLYPH_WIDTH - 1 - x)):
                    font.set(ox + x, oy + y, white)
    return font


# --------------------------------------------------------------------------
# Sky
# --------------------------------------------------------------------------

NIGHT_ZENITH = rgb(6, 10, 34)
NIGHT_HORIZON = rgb(24, 34, 70)
DAY_ZENITH = rgb(52, 116, 218)
DAY_HORIZON = rgb(164, 206, 244)
DUSK_ZENITH = rgb(64, 70, 142)
DUSK_HORIZON = rgb(246, 148, 66)


def sky_colour(phase, height):
    """phase: 0 = midnight, 0.5 = noon, 1 = midnight.
    height: 0 = zenith, 1 = horizon."""
    sun = -math.cos(2 * math.pi * phase)          # -1 midnight .. 1 noon
    day = smoothstep(-0.35, 0.55, sun)
    twilight = math.exp(-(sun / 0.45) ** 2)
    zenith = mix(NIGHT_ZENITH, DAY_ZENITH, day)
    horizon = mix(NIGHT_HORIZON, DAY_HORIZON, day)
    c = mix(zenith, horizon, height ** 1.5)
    c = mix(c, DUSK_ZENITH, twilight * 0.45 * (1 - height))
    c = mix(c, DUSK_HORIZON, twilight * 0.9 * height ** 2.5)
    return c


def make_sky(size=64):
    sky = Image(size, size)
    for y in range(size):
        for x in range(size):
            sky.set(x, y, sky_colour((x + 0.5) / size, y / (size - 1)))
    return sky


# --------------------------------------------------------------------------
# Sign board
# --------------------------------------------------------------------------

def make_sign(size=64, seed=900):
    sign = Image(size, size)
    frame = 4
    plank_height = (size - 2 * frame) // 4
    wood = rgb(178, 132, 80)
    for y in range(size):
        for x in range(size):
            edge = min(x, y, size - 1 - x, size - 1 - y)
            if edge < frame:
                c = noisy(rgb(96, 62, 36), seed, x, y, 0.08, 8, 0.5)
                if edge == 0:
                    c = tint(c, 0.7)
                elif edge == frame - 1:
                    c = tint(c, 0.8)       # shadow where the frame meets the board
                elif edge == 1:
                    c = tint(c, 1.15)
            else:
                iy = y - frame
                board = iy // plank_height
                streak = smooth_noise(seed + board, x, y, 16, 2, period=size)
                c = tint(wood, 0.88 + 0.22 * streak + 0.05 * (board % 2))
                c = tint(c, 1 + 0.06 * (rand01(seed + 1, x, y) - 0.5))
                if iy % plank_height == plank_height - 1:
                    c = tint(c, 0.62)
                elif iy % plank_height == 0:
                    c = tint(c, 1.08)
            sign.set(x, y, c)
    for nx, ny in ((frame + 2, frame + 2), (size - frame - 4, frame + 2),
                   (frame + 2, size - frame - 4), (size - frame - 4, size - frame - 4)):
        for dx in range(2):
            for dy in range(2):
                sign.set(nx + dx, ny + dy, rgb(72, 72, 78))
        sign.set(nx, ny, rgb(170, 170, 176))
        sign.set(nx + 2, ny + 2, tint(sign.get(nx + 2, ny + 2), 0.75))
    return sign


# --------------------------------------------------------------------------

OUTPUTS = (
    ("texture.png", make_atlas),
    ("font.png", make_font),
    ("sky.png", make_sky),
    ("sign.png", make_sign),
)


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: gen_textures.py [OUTPUT_DIR]\n")
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, "textures")
    out_dir = os.path.normpath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    assert set(TILE_NAMES.values()) == set(TILE_PAINTERS), "tile table mismatch"
    for name, make in OUTPUTS:
        image = make()
        path = os.path.join(out_dir, name)
        write_png(path, image)
        print("wrote %s (%dx%d)" % (path, image.width, image.height))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
