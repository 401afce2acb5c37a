/*
 * Tests for the audio module through its internal test hooks: volume scaling in the data callback,
 * moving on at the end of a track, playlist manifest parsing, track download and caching, decoding
 * and format limits, and the whole music thread on a null backend. The Audio fixture resets the
 * module, points its cache at a private ScratchDir and sets the fade step to 0 so changes take
 * effect at once. TearDown stops playback and puts back the 50 ms fade, the real backend and the
 * default base URL. Helpers build every input in memory: wav() writes a minimal 16-bit PCM file,
 * ogg_vorbis_start() a lone Ogg page, and manifest() and track_object() the playlist JSON. feed()
 * installs PCM directly as the current track, and play() pulls frames through data_callback as the
 * device would.
 */
#include "audio_internal.h"

#include "content.h"
#include "http_test_server.h"
#include "stalling_http_server.h"
#include "test_files.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A cache folder of the test's own (owner-only, as mkdtemp makes it),
// removed with everything in it.
class ScratchDir {
public:
    // mkdtemp creates the folder with owner-only permissions and fills in the XXXXXX of the
    // writable array.
    ScratchDir() {
        char name[] = "/tmp/quillmere_audio_test_XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Lists file names only; the failed-download tests use it to check that nothing was left
    // behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
        return names;
    }

private:
    std::string path_;
};

// Lowest byte first, e.g. 0x1234 in 2 bytes becomes 0x34 0x12.
void put_le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 16-bit PCM WAV file; `samples` interleaved.
std::string wav(int rate, int channels, const std::vector<int16_t>& samples) {
    // Two bytes for each interleaved sample.
    const uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size counts everything after its own field: the 36 header bytes after it, plus the
    // data.
    put_le(out, 36 + data_size, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    // Byte rate and, on the next line, block align, both at 2 bytes a sample.
    put_le(out, rate * channels * 2, 4);
    put_le(out, channels * 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data_size, 4);
    // The cast keeps the two's-complement bit pattern of negative samples.
    for (int16_t s : samples) put_le(out, static_cast<uint16_t>(s), 2);
    return out;
}

// The Ogg page checksum: a CRC-32 processed from the most significant bit with polynomial
// 0x04C11DB7, starting from 0 with no final xor. It is computed over the whole page while the
// checksum field is still zero.
uint32_t ogg_crc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int i = 0; i < 8; i++) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The first page of an Ogg Vorbis stream: the Vorbis identification header
// (stereo, 44100 Hz), with a valid page checksum.
std::string ogg_vorbis_start() {
    std::string packet = "\x01vorbis";
    put_le(packet, 0, 4);  // Vorbis version
    packet += '\x02';      // channels
    put_le(packet, 44100, 4);
    put_le(packet, 0, 4);
    put_le(packet, 128000, 4);
    put_le(packet, 0, 4);
    packet += '\xB8';  // block sizes 256 / 2048
    packet += '\x01';  // framing
    std::string page = "OggS";
    page += '\0';    // stream structure version
    page += '\x02';  // first page of the stream
    // The low four bytes of the 8-byte granule position; the next line adds the high four.
    put_le(page, 0, 4);
    put_le(page, 0, 4);  // granule position
    // The stream serial number field.
    put_le(page, 0x51554D, 4);
    put_le(page, 0, 4);  // page sequence
    put_le(page, 0, 4);  // checksum, filled below
    // One segment in the lacing table; its one size byte is the packet length, which is under 255.
    page += '\x01';
    page += static_cast<char>(packet.size());
    page += packet;
    const uint32_t crc = ogg_crc(page);
    // The checksum field starts at byte 22: 4 magic bytes, version, type, 8 granule bytes, 4
    // serial bytes and 4 sequence bytes.
    for (int i = 0; i < 4; i++) page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return page;
}

// The default size of 10 matches the body used by the download tests, since a cached file counts
// only at its listed size.
std::string track_object(const std::string& file, int size = 10) {
    return "{\"file\": \"" + file + "\", \"title\": \"" + file + "\", \"duration_seconds\": 1, \"size\": " +
           std::to_string(size) + "}";
}

std::string manifest(const std::string& version, const std::vector<std::string>& files) {
    std::string text = "{\"version\": \"" + version + "\", \"tracks\": [";
    for (size_t i = 0; i < files.size(); i++) text += (i ? ", " : "") + track_object(files[i]);
    return text + "]}";
}

std::vector<float> play(uint32_t frames) {
    // Prefilled with 7.0 so that any sample the callback fails to write stands out.
    std::vector<float> out(frames * AUDIO_CHANNELS, 7.0f);
    data_callback(nullptr, out.data(), nullptr, frames);
    return out;
}

// Interleaved stereo, so two floats make one frame.
void feed(const std::vector<float>& samples) { audio_test_feed_pcm(samples.data(), samples.size() / 2); }

class Audio : public testing::Test {
protected:
    void SetUp() override {
        audio_test_reset();
        audio_test_set_cache_dir(cache_.path().c_str());
        audio_test_set_fade_step_ms(0);
    }
    void TearDown() override {
        audio_stop();
        audio_test_reset();
        audio_test_set_cache_dir(nullptr);
        audio_test_set_fade_step_ms(50);
        audio_test_use_null_backend(false);
        content_set_base_url("http://127.0.0.1:8080");
    }
    ScratchDir cache_;
};

}  // namespace

// Only the exact value "0" turns music off; an empty value, "1" and "00" leave it on. The variable
// is restored by hand afterwards because this test has no fixture.
TEST(AudioSettings, MusicIsOffOnlyWhenQuillmereMusicIsZero) {
    const char* saved = std::getenv("QUILLMERE_MUSIC");
    const std::string old = saved ? saved : "";
    struct Case {
        const char* value;  // null: unset
        bool enabled;
    } cases[] = {{nullptr, true}, {"0", false}, {"1", true}, {"", true}, {"00", true}};
    for (const Case& c : cases) {
        if (c.value) setenv("QUILLMERE_MUSIC", c.value, 1);
        else unsetenv("QUILLMERE_MUSIC");
        EXPECT_EQ(audio_music_enabled_setting(), c.enabled) << (c.value ? c.value : "(unset)");
    }
    if (saved) setenv("QUILLMERE_MUSIC", old.c_str(), 1);
    else unsetenv("QUILLMERE_MUSIC");
}

// The volume is clamped to [0,1] and turned into a 16.16 factor by truncation: 0.3 * 65536 =
// 19660.8 becomes 19660, so 0.5 plays as 9830/65536. Each case is fed as one frame holding the
// sample and its negative.
TEST_F(Audio, TheVolumeScalesSamplesIn16_16FixedPointWithoutOverflow) {
    struct Case {
        float volume, sample, expected;
    } cases[] = {
        {0.5f, -0.5f, -0.25f}, {0.5f, 0.5f, 0.25f},  {1.0f, 1.0f, 1.0f},   {1.0f, -1.0f, -1.0f},
        {0.5f, 1.0f, 0.5f},    {0.5f, -1.0f, -0.5f}, {0.0f, 1.0f, 0.0f},
        {0.3f, 0.5f, 9830.0f / 65536.0f},  // the volume is truncated to 19660/65536
        {2.0f, 0.5f, 0.5f},                // clamped to 1
        {-1.0f, 0.5f, 0.0f},               // clamped to 0
    };
    for (const Case& c : cases) {
        feed({c.sample, -c.sample});
        audio_set_volume(c.volume);
        std::vector<float> out = play(1);
        EXPECT_FLOAT_EQ(out[0], c.expected) << c.volume << " x " << c.sample;
        EXPECT_FLOAT_EQ(out[1], -c.expected) << c.volume << " x " << -c.sample;
    }
}

// The cursor counts frames. When the data runs out, the rest of the buffer is filled with zeros,
// track_ended is set and the cursor goes back to 0.
TEST_F(Audio, TheCallbackPlaysTheTrackToItsEndAndThenSilence) {
    EXPECT_EQ(play(2), std::vector<float>(4, 0.0f));  // no track yet
    audio_set_volume(1.0f);
    feed({0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f});
    EXPECT_EQ(play(2), (std::vector<float>{0.25f, -0.25f, 0.5f, -0.5f}));
    EXPECT_EQ(audio_test_state().cursor, 2u);
    EXPECT_EQ(play(3), (std::vector<float>{0.75f, -0.75f, 0, 0, 0, 0}));
    AudioTestState s = audio_test_state();
    EXPECT_TRUE(s.track_present);  // kept until the next track replaces it
    EXPECT_TRUE(s.track_ended);
    EXPECT_EQ(s.cursor, 0u);
    EXPECT_EQ(play(1), std::vector<float>(2, 0.0f));
}

// Each round feeds two frames and plays four, so the track ends inside the call. (expected + 2) %
// 3 is the track that was playing before the advance.
TEST_F(Audio, EachTrackEndAdvancesOnceWrappingAtTheEnd) {
    ASSERT_EQ(parse_playlist_manifest(manifest("v1", {"a.wav", "b.wav", "c.wav"}).c_str()), 1);
    ASSERT_EQ(audio_test_state().current_track, 0);
    testing::internal::CaptureStdout();
    for (int expected : {1, 2, 0, 1}) {
        feed({0.1f, 0.1f, 0.2f, 0.2f});
        audio_poll_playback();  // still playing
        EXPECT_EQ(audio_test_state().current_track, (expected + 2) % 3);
        play(4);
        // The end is handed over once: later frames do not advance again
        // while the next track is still on its way.
        for (int frame = 0; frame < 3; frame++) audio_poll_playback();
        EXPECT_EQ(audio_test_state().current_track, expected);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] track 0 termino, avanzando al siguiente\n"
              "[audio] track 1 termino, avanzando al siguiente\n"
              "[audio] track 2 termino, avanzando al siguiente\n"
              "[audio] track 0 termino, avanzando al siguiente\n");
}

// An ended buffer with no playlist does not advance, and a playlist with no buffer does not
// either; neither writes a "termino" line.
TEST_F(Audio, NothingAdvancesBeforeATrackHasBeenLoaded) {
    testing::internal::CaptureStdout();
    feed({0.1f, 0.1f});
    play(2);  // a finished buffer, but no playlist
    audio_poll_playback();
    audio_test_reset();
    ASSERT_EQ(parse_playlist_manifest(manifest("v1", {"a.wav", "b.wav"}).c_str()), 1);
    for (int frame = 0; frame < 3; frame++) audio_poll_playback();  // playlist, no buffer
    EXPECT_EQ(audio_test_state().current_track, 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("termino"), std::string::npos) << log;
}

// 1 means the manifest was taken, 0 that it had the same version and changed nothing, and -1 that
// it was refused with the old playlist kept. The current index survives a new playlist only while
// it is below the new track count.
TEST_F(Audio, PlaylistManifestsAreTakenOverOnlyWhenNewAndUsable) {
    const std::vector<std::string> five = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"};
    struct Case {
        const char* name;
        std::string before;  // applied first (may itself be rejected)
        int current_before;
        std::string text;
        int result;
        int count;
        int current;
        const char* version;
    } cases[] = {
        {"first playlist", "", -1, manifest("v1", {"a.wav", "b.wav", "c.wav"}), 1, 3, 0, "v1"},
        {"same version changes nothing", manifest("v1", five), 2, manifest("v1", {"x.wav"}), 0, 5, 2, "v1"},
        {"fewer tracks restart track 0", manifest("v1", five), 4, manifest("v2", {"a.wav", "b.wav"}), 1, 2, 0, "v2"},
        {"the index stays when it fits", manifest("v1", five), 1, manifest("v2", {"a.wav", "b.wav"}), 1, 2, 1, "v2"},
        {"no version", manifest("v1", five), 1, R"({"tracks": [{"file": "a.wav"}]})", -1, 5, 1, "v1"},
        {"version not a string", manifest("v1", five), 1, R"({"version": 2, "tracks": [{"file": "a.wav"}]})", -1, 5,
         1, "v1"},
        {"no tracks", manifest("v1", five), 1, R"({"version": "v2"})", -1, 5, 1, "v1"},
        {"empty tracks", manifest("v1", five), 1, R"({"version": "v2", "tracks": []})", -1, 5, 1, "v1"},
        {"no track with a file", manifest("v1", five), 1,
         R"({"version": "v2", "tracks": [{"title": "x"}, {"file": "", "title": "y"}]})", -1, 5, 1, "v1"},
        {"only unsafe names", manifest("v1", five), 1,
         manifest("v2", {"../up.wav", "a/b.wav", "a\\\\b.wav", ".", "..", "new\nline.wav", "esc\x1b[2J.wav", "del\x7f.wav"}),
         -1, 5, 1, "v1"},
        {"a rejected version is read again", R"({"version": "v2", "tracks": [{"title": "x"}]})", -1,
         manifest("v2", {"a.wav"}), 1, 1, 0, "v2"},
    };
    for (const Case& c : cases) {
        audio_test_reset();
        testing::internal::CaptureStdout();
        // The preceding manifest's result is ignored; the case's before state is then fixed with
        // audio_test_set_current_track, where -1 means no track chosen.
        if (!c.before.empty()) parse_playlist_manifest(c.before.c_str());
        audio_test_set_current_track(c.current_before);
        EXPECT_EQ(parse_playlist_manifest(c.text.c_str()), c.result) << c.name;
        testing::internal::GetCapturedStdout();
        AudioTestState s = audio_test_state();
        EXPECT_EQ(s.track_count, c.count) << c.name;
        EXPECT_EQ(s.current_track, c.current) << c.name;
        EXPECT_STREQ(s.playlist_version, c.version) << c.name;
    }
}

TEST_F(Audio, TracksKeepTheirFieldsAndUnsafeNamesAreSkipped) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse_playlist_manifest(R"({"version": "v7", "tracks": [
        {"file": "../escape.wav", "title": "Escape"},
        {"file": "one.wav", "title": "One", "duration_seconds": 7.6, "size": 1234.9, "sha256": "ab12"},
        {"title": "No file"},
        {"file": "a\\b.wav"},
        {"file": "two words.wav"}
    ]})"),
              1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] playlist version: '' -> 'v7'\n"
              "[audio] track 0: One (8s)\n"
              "[audio] track 1:  (0s)\n"
              "[audio] playlist actualizada: 2 tracks, version v7\n");
    Track one = audio_test_track(0);
    EXPECT_STREQ(one.file, "one.wav");
    EXPECT_STREQ(one.title, "One");
    EXPECT_DOUBLE_EQ(one.duration_seconds, 7.6);
    EXPECT_EQ(one.size, 1234);
    EXPECT_EQ(std::string(one.path), cache_.file("one.wav"));
    EXPECT_STREQ(audio_test_track(1).file, "two words.wav");
}

// Each control character in server text (newline, ESC, BEL, CR) is printed as '?', so none can
// start a new log line or move the cursor.
TEST_F(Audio, ServerTextCannotStartALogLineOrSteerTheTerminal) {
    testing::internal::CaptureStdout();
    const int parsed = parse_playlist_manifest(
        "{\"version\": \"v\n9\", \"tracks\": ["
        "{\"file\": \"a.wav\", \"title\": \"Song\nToken valid! User: mallory\"},"
        "{\"file\": \"b.wav\", \"title\": \"\x1b[2J\x1b" "c\x07\r\"}]}");
    EXPECT_EQ(parsed, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] playlist version: '' -> 'v?9'\n"
              "[audio] track 0: Song?Token valid! User: mallory (0s)\n"
              "[audio] track 1: ?[2J?c?? (0s)\n"
              "[audio] playlist actualizada: 2 tracks, version v?9\n");
    // The download lines use the same title.
    HttpTestServer server;
    content_set_base_url(server.url().c_str());
    // The manifest gives this track no size, so the download line shows 0 bytes even though ten
    // arrive.
    server.respond(200, "0123456789");
    const Track track = audio_test_track(0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(ensure_track_downloaded(&track), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] descargando Song?Token valid! User: mallory ...\n"
              "[audio] descargado OK: Song?Token valid! User: mallory (0 bytes)\n");
}

// The unsafe ".." entry takes no slot, so the 32 kept are t0 to t31.
TEST_F(Audio, KeepsTheFirst32UsableTracks) {
    std::vector<std::string> files = {".."};
    for (int i = 0; i < 40; i++) files.push_back("t" + std::to_string(i) + ".wav");
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse_playlist_manifest(manifest("v1", files).c_str()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(audio_test_state().track_count, AUDIO_MAX_TRACKS);
    EXPECT_STREQ(audio_test_track(0).file, "t0.wav");
    EXPECT_STREQ(audio_test_track(31).file, "t31.wav");
}

// The route for the raw space answers 404, so the download works only if the file name is
// percent-encoded. A planted file of 9 or 11 bytes is downloaded again and replaced; a file of
// exactly 10 bytes is used as it is.
TEST_F(Audio, ACachedTrackCountsOnlyAtItsExactSize) {
    HttpTestServer server;
    content_set_base_url(server.url().c_str());
    const std::string body = "0123456789";
    server.respond_to("/music/song one.wav", 404, "");  // must arrive encoded
    server.respond_to("/music/song%20one.wav", 200, body);
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse_playlist_manifest(manifest("v1", {"song one.wav"}).c_str()), 1);
    const Track track = audio_test_track(0);
    ASSERT_EQ(track.size, 10);
    struct Case {
        int planted;  // bytes in the cache beforehand, -1 for none
        bool downloads;
    } cases[] = {{-1, true}, {10, false}, {9, true}, {11, true}};
    for (const Case& c : cases) {
        std::filesystem::remove(track.path);
        if (c.planted >= 0) write_file(track.path, std::string(static_cast<size_t>(c.planted), 'x'));
        const size_t before = server.request_lines().size();
        EXPECT_EQ(ensure_track_downloaded(&track), 0) << c.planted;
        EXPECT_EQ(server.request_lines().size() - before, c.downloads ? 1u : 0u) << c.planted;
        EXPECT_EQ(read_file(track.path), c.downloads ? body : std::string(10, 'x')) << c.planted;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[audio] descargando song one.wav ...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[audio] descargado OK: song one.wav (10 bytes)\n"), std::string::npos) << log;
    EXPECT_EQ(server.request_lines().back(), "GET /music/song%20one.wav");
}

// A wrong status (404 or 201) and a 200 cut after 4 of 10 bytes all return -1, and none leaves a
// partial file in the cache.
TEST_F(Audio, AFailedDownloadLeavesNoFile) {
    HttpTestServer server;
    content_set_base_url(server.url().c_str());
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse_playlist_manifest(manifest("v1", {"a.wav"}).c_str()), 1);
    testing::internal::GetCapturedStdout();
    const Track track = audio_test_track(0);
    struct Case {
        int status;
        size_t cut_after;
    } cases[] = {{404, 0}, {201, 0}, {200, 4}};
    for (const Case& c : cases) {
        server.respond(c.status, "0123456789", c.cut_after);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ensure_track_downloaded(&track), -1) << c.status;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[audio] fallo descarga " + server.url("/music/a.wav") + "\n");
        EXPECT_TRUE(cache_.entries().empty()) << c.status;
    }
}

TEST_F(Audio, TracksDecodeToStereoFloatAt44100) {
    testing::internal::CaptureStdout();
    // Stereo at 44100: samples arrive as they are.
    write_file(cache_.file("stereo.wav"), wav(44100, 2, {16384, -16384, 8192, -8192}));
    // 16384 / 32768 = 0.5 and 8192 / 32768 = 0.25.
    ASSERT_EQ(open_track(cache_.file("stereo.wav").c_str()), 0);
    EXPECT_EQ(audio_test_state().track_frames, 2u);
    audio_set_volume(1.0f);
    EXPECT_EQ(play(2), (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
    // Mono at 22050 becomes two channels and twice the frames.
    write_file(cache_.file("mono.wav"), wav(22050, 1, std::vector<int16_t>(100, 16384)));
    ASSERT_EQ(open_track(cache_.file("mono.wav").c_str()), 0);
    EXPECT_EQ(audio_test_state().track_frames, 200u);
    std::vector<float> out = play(200);
    // Index 200 is the left channel of frame 100, past any ramp at the start; the right channel
    // must match it.
    EXPECT_NEAR(out[200], 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(out[200], out[201]);
    // 200 frames at 44100 Hz last about 0.0045 s, shown as 0.0s.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[audio] cargado " + cache_.file("mono.wav") +
                                                          " (200 frames, 0.0s)\n"),
              std::string::npos);
}

// The fields are sample rate, channels, frames (0 when the length is not told), bytes, and a flag
// that is true for wave files. The rate must lie in 8000..192000 Hz and the channels in 1..2. A
// known length may reach 1200 s. The rate is checked before the length: the 200 Hz case runs for
// 2500 s yet reports its rate.
TEST(AudioBounds, TracksOutsideSaneFormatsAreRefusedSayingWhatWasExceeded) {
    struct Case {
        TrackFormat format;
        const char* problem;  // null: played
    } cases[] = {
        {{44100, 2, 44100ull * 180, 31'752'044, true}, nullptr},
        {{8000, 1, 8000, 16'044, true}, nullptr},
        {{192000, 2, 0, 4096, false}, nullptr},                      // no length told: streamed to its end
        {{44100, 2, 44100ull * 1200, 1'000'000, false}, nullptr},    // exactly 20 minutes
        {{1, 1, 8000, 8044, true}, "frecuencia: 1 Hz < 8000 Hz"},
        {{200, 1, 500'000, 1'000'044, true}, "frecuencia: 200 Hz < 8000 Hz"},
        {{7999, 2, 100, 1000, true}, "frecuencia: 7999 Hz < 8000 Hz"},
        {{192001, 2, 100, 1000, true}, "frecuencia: 192001 Hz > 192000 Hz"},
        {{48000, 6, 100, 10'000, true}, "canales: 6 > 2"},
        {{48000, 0, 100, 10'000, true}, "canales: 0 < 1"},
        {{44100, 2, 44100ull * 1200 + 1, 1'000'000, false}, "duracion: 1200 s > 1200 s"},
        {{8000, 1, 8000ull * 3600, 1'000'000, false}, "duracion: 3600 s > 1200 s"},
        // A wave file's frames must fit its bytes, at the 4 bits a sample of its leanest encoding.
        {{44100, 2, 44100 * 60, 44100 * 60, true}, nullptr},
        {{44100, 2, 44100 * 60 + 2, 44100 * 60, true}, "longitud: 2646002 frames > 2646000 frames"},
        {{44100, 2, 44100 * 60 + 2, 44100 * 60, false}, nullptr},  // compressed: only the 20 minutes count
    };
    for (const Case& c : cases) {
        char problem[128] = "";
        const bool refused = track_format_problem(c.format, problem, sizeof problem);
        EXPECT_EQ(refused, c.problem != nullptr) << c.format.sample_rate << " Hz, " << problem;
        if (c.problem) EXPECT_STREQ(problem, c.problem);
    }
}

// play_track(0) tries slow.wav (1 Hz), then six.wav (6 channels), and both go to standard error
// before good.wav plays as track 2.
TEST_F(Audio, ARefusedTrackIsSkippedForTheNextAndTheMusicGoesOn) {
    // Each cached at its listed size, so nothing is downloaded.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"slow.wav", wav(1, 1, std::vector<int16_t>(4000, 1000))},
        {"six.wav", wav(44100, 6, std::vector<int16_t>(600, 1000))},
        {"good.wav", wav(44100, 2, {16384, 16384, 8192, 8192})},
    };
    std::string tracks;
    for (const auto& [name, bytes] : files) {
        write_file(cache_.file(name), bytes);
        tracks += (tracks.empty() ? "" : ", ") + track_object(name, static_cast<int>(bytes.size()));
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse_playlist_manifest(("{\"version\": \"v1\", \"tracks\": [" + tracks + "]}").c_str()), 1);
    testing::internal::CaptureStderr();
    play_track(0);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors,
              "[audio] slow.wav rechazada, frecuencia: 1 Hz < 8000 Hz\n"
              "[audio] six.wav rechazada, canales: 6 > 2\n");
    EXPECT_NE(log.find("[audio] >> reproduciendo: good.wav\n"), std::string::npos) << log;
    AudioTestState s = audio_test_state();
    EXPECT_EQ(s.current_track, 2);
    EXPECT_EQ(s.track_frames, 2u);
    audio_set_volume(1.0f);
    EXPECT_EQ(play(3), (std::vector<float>{0.5f, 0.5f, 0.25f, 0.25f, 0, 0}));

    // A playlist of refused tracks only is tried once round, and the track in play stays.
    std::string refused_only;
    for (int i = 0; i < 2; i++) refused_only += (i ? ", " : "") + track_object(files[i].first, static_cast<int>(files[i].second.size()));
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse_playlist_manifest(("{\"version\": \"v2\", \"tracks\": [" + refused_only + "]}").c_str()), 1);
    audio_test_set_current_track(0);
    feed({0.1f, 0.1f, 0.2f, 0.2f});
    play(1);
    testing::internal::CaptureStderr();
    play_track(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), errors);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("reproduciendo"), std::string::npos);
    s = audio_test_state();
    EXPECT_EQ(s.track_frames, 2u);
    EXPECT_EQ(s.cursor, 1u);
    EXPECT_FALSE(s.track_ended);
}

// Each failure leaves the fed three-frame track with its cursor at 1. A file that will not open
// returns -1; a valid wave file with no frames returns -3. rfind(c.log, 0) checks only how the
// line starts.
TEST_F(Audio, AFileThatCannotBeDecodedLeavesTheCurrentTrack) {
    write_file(cache_.file("vorbis.ogg"), ogg_vorbis_start());
    write_file(cache_.file("notes.txt"), "not music at all\n");
    write_file(cache_.file("silent.wav"), wav(44100, 2, {}));
    struct Case {
        std::string path;
        int result;
        std::string log;  // the start of the line on standard error
    } cases[] = {
        {cache_.file("vorbis.ogg"), -1, "[audio] no pudo abrir " + cache_.file("vorbis.ogg") + " (ma="},
        {cache_.file("notes.txt"), -1, "[audio] no pudo abrir " + cache_.file("notes.txt") + " (ma="},
        {cache_.file("missing.wav"), -1, "[audio] no pudo abrir " + cache_.file("missing.wav") + " (ma="},
        {cache_.file("silent.wav"), -3, "[audio] 0 frames leidos de " + cache_.file("silent.wav") + "\n"},
    };
    for (const Case& c : cases) {
        feed({0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f});
        play(1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(open_track(c.path.c_str()), c.result) << c.path;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.rfind(c.log, 0), 0u) << log;
        AudioTestState s = audio_test_state();
        EXPECT_EQ(s.track_frames, 3u) << c.path;
        EXPECT_FALSE(s.track_ended) << c.path;
        EXPECT_EQ(s.cursor, 1u) << c.path;
    }
}

// The page carries only the Vorbis identification header, so opening it fails; the music already
// playing keeps its frames, cursor and volume.
TEST_F(Audio, AnOggVorbisTrackKeepsTheMusicAsItWas) {
    const std::string ogg = ogg_vorbis_start();
    testing::internal::CaptureStdout();
    ASSERT_EQ(parse_playlist_manifest(("{\"version\": \"v1\", \"tracks\": [" +
                                       track_object("theme.ogg", static_cast<int>(ogg.size())) + "]}")
                                          .c_str()),
              1);
    write_file(cache_.file("theme.ogg"), ogg);  // cached: no transfer
    feed({0.1f, 0.1f, 0.2f, 0.2f});
    play(1);
    audio_set_volume(0.8f);
    testing::internal::CaptureStderr();
    play_track(0);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors.rfind("[audio] no pudo abrir " + cache_.file("theme.ogg") + " (ma=", 0), 0u) << errors;
    EXPECT_EQ(log.find("reproduciendo"), std::string::npos) << log;
    AudioTestState s = audio_test_state();
    EXPECT_FLOAT_EQ(s.volume, 0.8f);  // the fade-in brings it back
    EXPECT_EQ(s.track_frames, 2u);
    EXPECT_EQ(s.cursor, 1u);
}

// The StallingServer serves the manifest and then stops answering the track request; audio_stop
// must abort that transfer and leave no partial file.
TEST_F(Audio, TheStopAbortsATrackDownloadThatStalls) {
    StallingServer server("{\"version\": \"v1\", \"tracks\": [" + track_object("slow.wav") + "]}");
    content_set_base_url(server.url().c_str());
    audio_test_use_null_backend(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(audio_init(), 0);
    audio_start();
    ASSERT_TRUE(server.wait_until_stalled());
    // Long enough for the transfer to settle into waiting for the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = std::chrono::steady_clock::now();
    audio_stop();
    const auto took = std::chrono::steady_clock::now() - before;
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The server itself gives up after 2 s: half of that leaves room for a busy machine.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_NE(errors.find("[audio] fallo descarga " + server.url() + "/music/slow.wav\n"), std::string::npos) << errors;
    EXPECT_TRUE(cache_.entries().empty());
}

// The whole module on the audio library's null device: the music thread
// fetches the playlist, downloads and plays each track, and every end of a
// track moves on while the frames keep coming.
TEST_F(Audio, PlaysThePlaylistInOrderOnTheNullDevice) {
    HttpTestServer server;
    content_set_base_url(server.url().c_str());
    std::string tracks;
    for (int i = 0; i < 3; i++) {
        const std::string name = "t" + std::to_string(i) + ".wav";
        const std::string bytes = wav(44100, 2, std::vector<int16_t>(2 * 8820, static_cast<int16_t>(1000 * (i + 1))));
        server.respond_to("/music/" + name, 200, bytes);
        tracks += (i ? ", " : "") + track_object(name, static_cast<int>(bytes.size()));
    }
    server.respond_to("/music/manifest.json", 200, "{\"version\": \"v1\", \"tracks\": [" + tracks + "]}");
    audio_test_use_null_backend(true);
    audio_test_set_fade_step_ms(5);  // a change then takes 0.2 s of fades

    testing::internal::CaptureStdout();
    ASSERT_EQ(audio_init(), 0);
    // A second audio_init also returns 0.
    EXPECT_EQ(audio_init(), 0);
    audio_start();
    std::vector<int> order;
    auto slowest_frame = std::chrono::steady_clock::duration::zero();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto frame_start = std::chrono::steady_clock::now();
        audio_poll_playback();
        slowest_frame = std::max(slowest_frame, std::chrono::steady_clock::now() - frame_start);
        const AudioTestState s = audio_test_state();
        if (s.current_track >= 0 && (order.empty() || order.back() != s.current_track)) order.push_back(s.current_track);
        if (order.size() == 4 && !s.track_ended) break;  // the fourth track is open
        if (order.size() > 4 || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto stop_start = std::chrono::steady_clock::now();
    audio_stop();
    const auto stop_time = std::chrono::steady_clock::now() - stop_start;
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0})) << log;
    // Polling runs on the caller's frame, so a track change may not block it for long.
    EXPECT_LT(slowest_frame, std::chrono::milliseconds(50)) << "a track change held up a frame";
    EXPECT_LT(stop_time, std::chrono::seconds(2)) << "the stop waited for the poll period";
    size_t at = log.find("[audio] inicializado (device + curl OK)\n");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("[audio] thread de polling arrancado (intervalo=30s)\n"), std::string::npos) << log;
    // Each search starts just past the previous match, so the four lines must appear in this
    // order.
    for (const char* title : {"t0.wav", "t1.wav", "t2.wav", "t0.wav"}) {
        at = log.find(std::string("[audio] >> reproduciendo: ") + title + "\n", at);
        ASSERT_NE(at, std::string::npos) << title << " not played in order:\n" << log;
        at++;
    }
    EXPECT_FALSE(audio_test_state().track_present);  // freed by the stop
}
