#!/usr/bin/env python3
"""Generate the music tracks the local content server plays.

Writes three short original pieces, each a 16-bit stereo PCM WAV file at
44100 Hz with the plain 44-byte header:

  lantern_road.wav    C major, 108 beats a minute, 16 beats (about 9.5 s)
  tide_and_moss.wav   A minor, 84 beats a minute, 12 beats (about 9 s)
  morning_bells.wav   G major waltz, 120 beats a minute, 12 beats (about 6.5 s)

Every voice is synthesised from sines with an attack/decay envelope; the
music is written out note by note below. Nothing is random, so every run
writes the same bytes.

Usage: gen_music.py [OUTPUT_DIR]   (default: ../devserver/content/music next to this file)
"""

import math
import os
import struct
import sys
from array import array

RATE = 44100
CHANNELS = 2
BITS = 16
TAIL_SECONDS = 0.5      # room after the last beat for the releases to ring out
END_FADE_SECONDS = 0.3  # the last moments fade to silence, so a loop never clicks
TWO_PI = 2.0 * math.pi


def note_frequency(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


# Timbres: partials as (frequency ratio, amplitude), and how a note swells
# and dies away (seconds; decay is the time constant of the exponential fall).
TIMBRES = {
    "lead": {"partials": ((1.0, 1.0), (2.0, 0.3), (3.0, 0.12)), "attack": 0.015, "decay": 0.6},
    "bell": {"partials": ((1.0, 1.0), (2.76, 0.35), (5.4, 0.1)), "attack": 0.004, "decay": 0.45},
    "bass": {"partials": ((1.0, 1.0), (2.0, 0.2)), "attack": 0.01, "decay": 1.2},
    "pad": {"partials": ((1.0, 0.6),), "attack": 0.35, "decay": 4.0},
}
RELEASE_SECONDS = 0.04  # the end of every note, so notes never click


class Voice:
    """One line of a piece: its timbre, loudness, place in the stereo field
    (-1 left .. 1 right) and notes as (midi number or None for a rest, beats).
    A note given as a tuple of midi numbers is a chord."""

    def __init__(self, timbre, gain, pan, notes):
        self.timbre = TIMBRES[timbre]
        self.gain = gain
        self.pan = pan
        self.notes = notes


class Piece:
    def __init__(self, file_name, tempo, voices):
        self.file_name = file_name
        self.tempo = tempo
        self.voices = voices

    def beats(self):
        return max(sum(beats for _, beats in voice.notes) for voice in self.voices)

    def frame_count(self):
        return int(round((self.beats() * 60.0 / self.tempo + TAIL_SECONDS) * RATE))


PIECES = [
    Piece("lantern_road.wav", 108, [
        Voice("lead", 0.30, -0.3, [
            (76, 1), (79, 1), (81, 1), (79, 1),
            (76, 1), (74, 1), (72, 2),
            (74, 1), (76, 1), (79, 1), (76, 1),
            (74, 2), (72, 2),
        ]),
        Voice("bass", 0.32, 0.0, [(48, 4), (45, 4), (41, 4), (43, 2), (48, 2)]),
        Voice("pad", 0.07, 0.4, [
            ((60, 64, 67), 4), ((57, 60, 64), 4), ((53, 57, 60), 4), ((55, 59, 62), 2), ((55, 60, 64), 2),
        ]),
    ]),
    Piece("tide_and_moss.wav", 84, [
        Voice("lead", 0.28, 0.25, [
            (69, 1.5), (72, 0.5), (76, 1), (74, 1),
            (72, 1), (71, 1), (69, 2),
            (64, 1), (67, 1), (69, 2),
        ]),
        Voice("bass", 0.34, 0.0, [(45, 4), (41, 2), (40, 2), (45, 4)]),
        Voice("pad", 0.08, -0.4, [((57, 60, 64), 4), ((53, 57, 60), 2), ((52, 56, 59), 2), ((57, 60, 64), 4)]),
    ]),
    Piece("morning_bells.wav", 120, [
        Voice("bell", 0.30, 0.2, [
            (79, 1), (83, 1), (86, 1),
            (84, 2), (81, 1),
            (83, 1), (79, 1), (81, 1),
            (79, 3),
        ]),
        Voice("bass", 0.30, -0.2, [(43, 1), (None, 2), (48, 1), (None, 2), (50, 1), (None, 2), (43, 3)]),
        Voice("pad", 0.06, 0.0, [((55, 59, 62), 3), ((52, 55, 60), 3), ((54, 57, 62), 3), ((55, 59, 62), 3)]),
    ]),
]


def envelope(timbre, length):
    """Per-sample loudness of a note of `length` samples."""
    attack = min(length, max(1, int(timbre["attack"] * RATE)))
    fall = -1.0 / (timbre["decay"] * RATE)
    env = [k / attack for k in range(attack)] + [math.exp(fall * k) for k in range(length - attack)]
    release = min(length, int(RELEASE_SECONDS * RATE))
    for k in range(release):
        env[length - 1 - k] *= k / release
    return env


def add_note(buffer, timbre, midis, start, length):
    """Adds one note (or chord) to a voice's mono buffer."""
    note = [0.0] * length
    scale = 1.0 / len(midis)
    for midi in midis:
        for ratio, amplitude in timbre["partials"]:
            step = TWO_PI * note_frequency(midi) * ratio / RATE
            if step >= math.pi:
                continue  # above the Nyquist frequency
            a = amplitude * scale
            note = [n + a * math.sin(step * k) for k, n in enumerate(note)]
    end = start + length
    buffer[start:end] = [b + n * e for b, n, e in zip(buffer[start:end], note, envelope(timbre, length))]


def render(piece):
    """The piece as interleaved 16-bit samples."""
    frames = piece.frame_count()
    left = [0.0] * frames
    right = [0.0] * frames
    samples_per_beat = 60.0 / piece.tempo * RATE
    for voice in piece.voices:
        buffer = [0.0] * frames
        beat = 0.0
        for midi, beats in voice.notes:
            start = int(round(beat * samples_per_beat))
            length = int(round((beat + beats) * samples_per_beat)) - start
            beat += beats
            if midi is not None:
                add_note(buffer, voice.timbre, midi if isinstance(midi, tuple) else (midi,), start, length)
        # Equal-power panning.
        angle = (voice.pan + 1.0) * math.pi / 4.0
        gain_left, gain_right = voice.gain * math.cos(angle), voice.gain * math.sin(angle)
        left = [l + b * gain_left for l, b in zip(left, buffer)]
        right = [r + b * gain_right for r, b in zip(right, buffer)]
    fade = int(END_FADE_SECONDS * RATE)
    gain = [min(1.0, (frames - 1 - k) / fade) for k in range(frames)]
    out = array("h", bytes(2 * CHANNELS * frames))
    out[0::2] = to_int16([x * g for x, g in zip(left, gain)])
    out[1::2] = to_int16([x * g for x, g in zip(right, gain)])
    return out


def to_int16(values):
    return array("h", [round((-1.0 if x < -1.0 else 1.0 if x > 1.0 else x) * 32767) for x in values])


def wav_bytes(samples):
    """A PCM WAV file from interleaved 16-bit stereo samples."""
    if sys.byteorder != "little":
        samples = array("h", samples)
        samples.byteswap()
    data = samples.tobytes()
    block_align = CHANNELS * BITS // 8
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * block_align, block_align, BITS)
    header += b"data" + struct.pack("<I", len(data))
    return header + data


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, "devserver", "content", "music")
    out_dir = os.path.normpath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    for piece in PIECES:
        path = os.path.join(out_dir, piece.file_name)
        with open(path, "wb") as f:
            f.write(wav_bytes(render(piece)))
        print("wrote %s (%.1f s)" % (path, piece.frame_count() / RATE))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
