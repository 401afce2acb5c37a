"""Checks for tools/gen_textures.py and the textures checked in from it."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import png_file  # noqa: E402
SCRIPT = os.path.join(ROOT, "tools", "gen_textures.py")
CHECKED_IN = os.path.join(ROOT, "textures")

EXPECTED_SIZES = {
    "texture.png": (256, 256),
    "font.png": (128, 128),
    "sky.png": (64, 64),
    "sign.png": (64, 64),
}
PLANTS = range(17, 24)
GLASS = 7


def read_png(path):
    """(width, height, colour_type, rows) where rows[y][x] is an (r, g, b, a)
    tuple, or (r, g, b) without alpha, and row 0 is the top of the image."""
    width, height, colour_type, pixels = png_file.read_png(path)
    channels = 4 if colour_type == 6 else 3
    stride = width * channels
    rows = [[tuple(pixels[y * stride + x:y * stride + x + channels]) for x in range(0, stride, channels)]
            for y in range(height)]
    return width, height, colour_type, rows


def tile_pixels(atlas, index):
    ox, oy = (index % 16) * 16, (index // 16) * 16
    return [atlas[oy + y][ox + x] for y in range(16) for x in range(16)]


def mean_colour(pixels):
    return tuple(sum(p[i] for p in pixels) / len(pixels) for i in range(4))


class GenTexturesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out_dir = cls.tmp.name
        result = subprocess.run([sys.executable, SCRIPT, cls.out_dir],
                                capture_output=True, text=True, check=True)
        cls.stdout = result.stdout
        cls.images = {name: read_png(os.path.join(cls.out_dir, name))
                      for name in EXPECTED_SIZES}
        cls.atlas = cls.images["texture.png"][3]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_files_have_expected_size_and_rgba_format(self):
        for name, (w, h) in EXPECTED_SIZES.items():
            width, height, colour_type, rows = self.images[name]
            self.assertEqual((width, height), (w, h), name)
            self.assertEqual(colour_type, 6, name)
            self.assertEqual(len(rows), h, name)
            self.assertIn(name, self.stdout)

    def test_checked_in_textures_match_generator_output(self):
        for name in EXPECTED_SIZES:
            with open(os.path.join(self.out_dir, name), "rb") as f:
                fresh = f.read()
            checked_in = os.path.join(CHECKED_IN, name)
            self.assertTrue(os.path.exists(checked_in), "missing " + checked_in)
            with open(checked_in, "rb") as f:
                self.assertEqual(fresh, f.read(),
                                 "%s is stale: rerun tools/gen_textures.py" % name)

    def test_block_tiles_have_distinct_average_colours(self):
        means = {i: mean_colour(tile_pixels(self.atlas, i)) for i in range(1, 17)}
        for a in range(1, 17):
            for b in range(a + 1, 17):
                self.assertGreater(math.dist(means[a], means[b]), 8.0,
                                   "tiles %d and %d look alike" % (a, b))

    def test_plant_tiles_are_cut_outs(self):
        for i in PLANTS:
            px = tile_pixels(self.atlas, i)
            corners = (px[0], px[15], px[15 * 16], px[255])
            self.assertTrue(all(p[3] == 0 for p in corners), "tile %d corners" % i)
            self.assertTrue(any(p[3] == 255 for p in px), "tile %d is empty" % i)

    def test_solid_blocks_are_opaque(self):
        for i in range(1, 17):
            if i == GLASS:
                continue
            alphas = {p[3] for p in tile_pixels(self.atlas, i)}
            self.assertEqual(alphas, {255}, "tile %d is not fully opaque" % i)

    def test_glass_is_mostly_clear_with_a_solid_frame(self):
        px = tile_pixels(self.atlas, GLASS)
        self.assertTrue(all(p[3] == 255 for p in px[:16]), "glass top edge")
        self.assertGreater(sum(p[3] == 0 for p in px), 128)

    def test_first_64_tiles_are_filled_and_unique(self):
        seen = {}
        for i in range(64):
            px = tuple(tile_pixels(self.atlas, i))
            self.assertTrue(any(p[3] for p in px), "tile %d is empty" % i)
            self.assertNotIn(px, seen, "tile %d duplicates tile %s" % (i, seen.get(px)))
            seen[px] = i

    def test_font_has_glyphs_for_printable_ascii_only_in_white(self):
        rows = self.images["font.png"][3]

        def cell(code):
            ox, oy = (code % 16) * 8, (code // 16) * 8
            return [rows[oy + y][ox + x] for y in range(8) for x in range(8)]

        self.assertFalse(any(p[3] for p in cell(ord(" "))))
        glyphs = {}
        for code in range(33, 127):
            px = cell(code)
            lit = [p for p in px if p[3]]
            self.assertTrue(lit, "no glyph for %r" % chr(code))
            self.assertTrue(all(p == (255, 255, 255, 255) for p in lit))
            glyphs.setdefault(tuple(px), []).append(chr(code))
        dupes = [g for g in glyphs.values() if len(g) > 1]
        self.assertEqual(dupes, [], "glyphs drawn identically")
        for code in range(0, 32):
            self.assertFalse(any(p[3] for p in cell(code)), "control code %d" % code)

    def test_sky_is_dark_at_midnight_and_bright_at_noon(self):
        rows = self.images["sky.png"][3]
        self.assertTrue(all(p[3] == 255 for row in rows for p in row))

        def brightness(x, y):
            r, g, b, _ = rows[y][x]
            return r + g + b
        self.assertLess(brightness(0, 32) * 3, brightness(32, 32))
        self.assertLess(brightness(63, 32) * 3, brightness(32, 32))
        # bluer at noon, and the zenith deeper than the horizon
        self.assertGreater(rows[0][32][2], rows[0][32][0])
        self.assertLess(brightness(32, 0), brightness(32, 63))


if __name__ == "__main__":
    unittest.main()
