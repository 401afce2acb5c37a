"""Checks for tools/gen_music.py: valid, audible, stable WAV tracks."""

import array
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
SCRIPT = os.path.join(ROOT, "tools", "gen_music.py")


def generate(out_dir):
    subprocess.run([sys.executable, SCRIPT, out_dir], capture_output=True, check=True)
    return {name: open(os.path.join(out_dir, name), "rb").read() for name in sorted(os.listdir(out_dir))}


def samples(data):
    values = array.array("h", data[44:])
    if sys.byteorder != "little":
        values.byteswap()
    return values


class GeneratedMusic(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            cls.tracks = generate(first)
            cls.again = generate(second)

    def test_two_runs_write_the_same_bytes(self):
        self.assertEqual(list(self.tracks), list(self.again))
        for name, data in self.tracks.items():
            self.assertEqual(data, self.again[name], name)

    def test_tracks_are_short_stereo_16_bit_wavs_at_44100(self):
        self.assertIn(len(self.tracks), (2, 3))
        for name, data in self.tracks.items():
            with self.subTest(name=name):
                self.assertTrue(name.endswith(".wav"))
                riff, riff_size, form = struct.unpack_from("<4sI4s", data, 0)
                self.assertEqual((riff, form, riff_size), (b"RIFF", b"WAVE", len(data) - 8))
                fmt, fmt_size, pcm, channels, rate, byte_rate, align, bits = struct.unpack_from("<4sIHHIIHH", data, 12)
                self.assertEqual((fmt, fmt_size, pcm, channels, rate, bits), (b"fmt ", 16, 1, 2, 44100, 16))
                self.assertEqual((byte_rate, align), (44100 * 4, 4))
                tag, data_size = struct.unpack_from("<4sI", data, 36)
                self.assertEqual((tag, data_size), (b"data", len(data) - 44))
                self.assertEqual(data_size % 4, 0)
                self.assertTrue(6.0 <= data_size / (44100 * 4) <= 10.0, data_size)
                # An independent reader agrees.
                with wave.open(io.BytesIO(data), "rb") as w:
                    self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 2, 44100))
                    self.assertEqual(w.getnframes(), data_size // 4)

    def test_tracks_are_distinct_audible_music_without_clicks_or_clipping(self):
        seen = set()
        for name, data in self.tracks.items():
            with self.subTest(name=name):
                s = samples(data)
                left, right = s[0::2], s[1::2]
                peak = max(max(s), -min(s))
                self.assertGreater(peak, 8000)   # clearly audible
                self.assertLess(peak, 32767)     # never clipped
                self.assertNotEqual(left, right)  # voices are panned
                # Silence at both ends, so a track starts and loops without a click.
                for edge in (s[:8], s[-8:]):
                    self.assertLess(max(abs(v) for v in edge), 200)
                seen.add(data[44:])
        self.assertEqual(len(seen), len(self.tracks))


if __name__ == "__main__":
    unittest.main()
