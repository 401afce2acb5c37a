"""Music from the server's playlist: taken over, cached, played, advanced at
the end of a track without holding up the frames, tracks in formats out of
bounds skipped at no cost in memory, and off when asked."""
import os
import re
import struct
import time

import harness


def mono_wav(rate, size):
    """A 16-bit mono wave file of `size` bytes at `rate` samples a second."""
    samples = (size - 44) // 2
    data = struct.pack(f"<{samples}h", *([1000, -1000] * (samples // 2)))
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
            + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
            + b"data" + struct.pack("<I", len(data)) + data)


# Listed before the generated tracks: decoded whole at 44.1 kHz stereo, these
# would take gigabytes.
OUT_OF_BOUNDS = {"a_one_hertz.wav": mono_wav(1, 8 * 1024), "b_two_hundred_hertz.wav": mono_wav(200, 1024 * 1024)}


class Music(harness.ClientScenario):

    def test_the_playlist_plays_and_frames_keep_their_pace_across_a_track_change(self):  # alone: frame rates across a track change
        server = self.start_devserver()
        for name, data in OUT_OF_BOUNDS.items():
            with open(os.path.join(server.content_dir, "music", name), "wb") as f:
                f.write(data)
        client = self.start_game(server, "nora", env={"QUILLMERE_MUSIC": "1"})
        client.wait_for(r"^\[audio\] inicializado \(device \+ curl OK\)$")
        client.wait_for(r"^\[audio\] playlist actualizada: 5 tracks, version 1$", timeout=20)
        first = client.wait_for(r"^\[audio\] >> reproduciendo: (.+)$", timeout=20)[0]
        # The two are refused, saying why, and the playlist goes on with the next.
        self.assertEqual(first, "lantern road")
        self.assertEqual(re.findall(r"^\[audio\] (.+ rechazada, .+)$", client.stderr(), re.MULTILINE),
                         ["a_one_hertz.wav rechazada, frecuencia: 1 Hz < 8000 Hz",
                          "b_two_hundred_hertz.wav rechazada, frecuencia: 200 Hz < 8000 Hz"])
        cached = sorted(os.listdir("/tmp/quillmere_music"))
        self.assertTrue(any(name.endswith(".wav") for name in cached), cached)

        # The music starts with the client; the first change may come before the
        # game does, the second comes while frames run.
        client.wait_for(r"^\[audio\] track 3 termino, avanzando al siguiente$", timeout=30)
        third = client.wait_for(r"^\[audio\] >> reproduciendo: (.+)$", count=3, timeout=20)[2]
        self.assertNotEqual(first, third)
        # Three more once-a-second lines after the change: none shows a stall.
        seen = len(client.wait_for(r"^\[main\] frame "))
        client.wait_for(r"^\[main\] frame ", count=seen + 3, timeout=10)
        out = client.stdout()
        # The session's first line counts from the session start, not a full second.
        second_line = [m.start() for m in re.finditer(r"^\[main\] frame ", out, re.MULTILINE)][1]
        change = max(out.index("[audio] track 3 termino"), second_line)
        rates = [int(r) for r in re.findall(r"^\[main\] frame \d+, fps=(\d+)", out[change:], re.MULTILINE)]
        # A 2-second stall would bring its line below 20 frames per second.
        self.assertGreaterEqual(min(rates), 30, rates)

        # Tracks are decoded as they play: the peak is the game's own.
        rss, peak = harness.memory_kb(client.proc.pid)
        self.assertLess(peak, 400 * 1024, (rss, peak))

        # The music poller sleeps for 30 s; the close does not wait for it.
        started = time.monotonic()
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertLess(time.monotonic() - started, 1.5)

    def test_no_music_when_the_setting_says_so(self):
        server = self.start_devserver()
        client = self.start_game(server, "otto", env={"QUILLMERE_MUSIC": "0"})
        client.request_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertNotIn("[audio]", client.stdout() + client.stderr())


if __name__ == "__main__":
    harness.main()
