/*
 * Tests the loading-screen downloader against local HTTP servers: a background downloader fetches
 * a manifest and then each listed image in turn, while loading_screens_poll on the test thread
 * plays the render thread and turns a waiting image into a texture. The fixture resets the
 * downloader, points the content base URL at a test server that answers 404 to every path not
 * given a response, and puts both back afterwards. Tests check request counts, exact stdout and
 * stderr lines, per-phase counts and progress, refusal of oversized or cut images from their
 * headers, stop and reset, and the manifest parser on its own.
 */
#include "../unit/http_test_server.h"
#include "../unit/stalling_http_server.h"
#include "../unit/test_files.h"
#include "../unit/test_images.h"
#include "content.h"
#include "frame_loop.h"
#include "image_headers.h"
#include "loading_screen.h"
#include "loading_show.h"

#include <GL/gl.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <raylib.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Encodes a solid 16 x 8 image through raylib's ExportImage into a temporary file whose name
// carries the process id, reads the bytes back and removes the file.
std::string jpeg_bytes(Color colour) {
    const std::string path = "/tmp/quillmere_test_screen_" + std::to_string(getpid()) + ".jpg";
    Image image = GenImageColor(16, 8, colour);
    ExportImage(image, path.c_str());
    UnloadImage(image);
    std::string bytes = read_file(path);
    unlink(path.c_str());
    return bytes;
}

// A JPEG whose frame header says 30000 x 30000 (the data stays 16 x 8).
std::string jpeg_claiming_30000_pixels_a_side() {
    std::string jpeg = jpeg_bytes(RED);
    // If the frame header is not found the JPEG comes back unchanged; the test using it asserts
    // the parsed width, so that case shows up as a failure there.
    const size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos) return jpeg;
    // Only the four size bytes after the marker are overwritten; the pixel data stays that of the
    // small image.
    jpeg.replace(frame + 5, 4, std::string("\x75\x30\x75\x30", 4));
    return jpeg;
}

using Clock = std::chrono::steady_clock;

class LoadingScreens : public testing::Test {
protected:
    void SetUp() override {
        loading_screens_reset();
        content_set_base_url(server_.url().c_str());
        // Default 404 for every path, so a manifest with no response of its own fails, as
        // AFailedManifestEndsDownloading relies on.
        server_.respond(404, "");
    }
    void TearDown() override {
        loading_screens_reset();
        content_set_base_url("http://127.0.0.1:8080");
    }
    // Plays the render thread until the downloader has nothing left.
    static void poll_until_done() {
        // The 10 s deadline bounds a downloader that hangs; the poll after the loop picks up an
        // image handed over just as downloading ended.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (loading_screens_downloading() && Clock::now() < deadline) {
            loading_screens_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        loading_screens_poll();
    }
    struct Logs {
        std::string out, err;
    };
    // Starts the downloader and plays the render thread until it is done; what both wrote.
    static Logs run_downloads() {
        // Capturing starts before init so that lines written by the downloader thread are caught
        // too.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loading_screens_init();
        poll_until_done();
        Logs logs;
        logs.err = testing::internal::GetCapturedStderr();
        logs.out = testing::internal::GetCapturedStdout();
        return logs;
    }
    // Checks the server's request log every 5 ms for up to 5 s and reports whether at least n
    // requests came in.
    bool wait_for_requests(size_t n) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (server_.request_lines().size() < n && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return server_.request_lines().size() >= n;
    }
    HttpTestServer server_;
};

}  // namespace

TEST_F(LoadingScreens, EveryImageArrivesThroughThePollOneAtATime) {
    const std::string jpeg = jpeg_bytes(RED);
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"id": 1, "filename": "a.jpg", "phase": 1},
                                       {"filename": "b.jpg", "phase": 1, "md5": "x"},
                                       {"filename": "c.jpg", "phase": 2}]})");
    server_.respond_to("/api/loading_screens/a.jpg", 200, jpeg);
    server_.respond_to("/api/loading_screens/b.jpg", 200, jpeg);
    server_.respond_to("/api/loading_screens/c.jpg", 200, jpeg);
    testing::internal::CaptureStdout();
    loading_screens_init();

    // The first image waits for the render thread, and the next download for it.
    ASSERT_TRUE(wait_for_requests(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server_.request_lines().size(), 2u);
    EXPECT_EQ(loading_screens_ready(1), 0);
    // A single poll turns a.jpg into a texture, bringing phase 1's ready count from 0 to 1.
    loading_screens_poll();
    EXPECT_EQ(loading_screens_ready(1), 1);
    EXPECT_EQ(loading_screens_ready(2), 0);  // phase 2 never counts for phase 1
    poll_until_done();
    const std::string log = testing::internal::GetCapturedStdout();

    // Four requests: the manifest and one for each of the three images.
    EXPECT_EQ(server_.request_lines().size(), 4u);
    EXPECT_EQ(loading_screens_count(1), 2);
    EXPECT_EQ(loading_screens_ready(2), 1);
    // The whole stdout must match these lines in this order; texture ids and byte counts vary, so
    // only their digits are matched.
    const std::regex lines(
        "\\[loading_screens\\] init\\(\\) ok, descarga progresiva activada\n"
        "\\[loading_screens\\] manifest OK, 3 pantallas\n"
        "\\[loading_screens\\] descargando a\\.jpg\\.\\.\\. OK \\(tex_id=\\d+, \\d+ bytes\\)\n"
        "\\[loading_screens\\] descargando b\\.jpg\\.\\.\\. OK \\(tex_id=\\d+, \\d+ bytes\\)\n"
        "\\[loading_screens\\] descargando c\\.jpg\\.\\.\\. OK \\(tex_id=\\d+, \\d+ bytes\\)\n"
        "\\[loading_screens\\] descarga completa\n");
    EXPECT_TRUE(std::regex_match(log, lines)) << log;

    LoadingScreen entries[4];
    ASSERT_EQ(loading_screens_entries(entries, 4), 3);
    // Index 0 and 1 select phase 1's entries in manifest order; the all-ones index picks among
    // them, and 50 picks must hit both textures. Phase 3 has no entries and gives 0, and progress
    // is 1 for fully loaded phase 2 and 0 for phase 7, which has no entries.
    EXPECT_EQ(loading_screens_get(1, 1), entries[1].texture_id);
    EXPECT_EQ(loading_screens_get(1, 0), entries[0].texture_id);
    std::set<unsigned> picked;
    for (int i = 0; i < 50; i++) picked.insert(loading_screens_get(1, static_cast<unsigned>(-1)));
    EXPECT_EQ(picked, (std::set<unsigned>{entries[0].texture_id, entries[1].texture_id}));
    EXPECT_EQ(loading_screens_get(3, static_cast<unsigned>(-1)), 0u);
    EXPECT_FLOAT_EQ(loading_screens_progress(2), 1.0f);
    EXPECT_FLOAT_EQ(loading_screens_progress(7), 0.0f);
}

// The start-up screen shown through the client's frame loop: SHOWN once it
// went on, anything else when the window was closed meanwhile.
constexpr int SHOWN = 7;
int show_start_up_screen() {
    return frame_loop_run(loading_show_screen([] { return screen_quit(SHOWN); }));
}

// No screen is shown after the start-up one: its textures are let go, and
// images that arrive later are checked but never become textures.
TEST_F(LoadingScreens, OnceTheStartUpScreenIsOverNoTextureIsKept) {
    const std::string jpeg = jpeg_bytes(RED);
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "a.jpg", "phase": 1}, {"filename": "b.jpg", "phase": 2}]})");
    server_.respond_to("/api/loading_screens/a.jpg", 200, jpeg);
    server_.respond_to("/api/loading_screens/b.jpg", 200, jpeg);
    testing::internal::CaptureStdout();
    loading_screens_init();
    while (!loading_screens_ready(1) && loading_screens_downloading()) loading_screens_poll();
    // Index 0 of phase 1 is a.jpg's texture, which the poll loop above waited for.
    const unsigned shown = loading_screens_get(1, 0);
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(show_start_up_screen(), SHOWN);
    poll_until_done();
    // Once the start-up screen has run, its texture is deleted, both phase counts drop to zero and
    // random selection gives 0.
    EXPECT_FALSE(glIsTexture(shown));
    EXPECT_EQ(loading_screens_count(1) + loading_screens_count(2), 0);
    EXPECT_EQ(loading_screens_get(1, static_cast<unsigned>(-1)), 0u);
    const std::string shown_log = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown_log.find("[main] pantalla de carga terminada\n"), std::string::npos) << shown_log;

    // Nothing usable at start-up: the images that come afterwards are decoded only.
    loading_screens_reset();
    server_.respond_to("/api/loading_screens/manifest", 200, R"({"screens": [{"filename": "b.jpg", "phase": 2}]})");
    testing::internal::CaptureStdout();
    loading_screens_init();
    EXPECT_EQ(show_start_up_screen(), SHOWN);
    poll_until_done();
    const std::string later = testing::internal::GetCapturedStdout();
    EXPECT_NE(later.find("descargando b.jpg... OK (tex_id=0,"), std::string::npos) << later;
    LoadingScreen entries[1];
    ASSERT_EQ(loading_screens_entries(entries, 1), 1);
    EXPECT_EQ(entries[0].ready, 1);
    EXPECT_EQ(loading_screens_count(2), 0);
}

// Only the 404 default is in place, so the manifest is the one request made, and stderr holds
// exactly one line with the full manifest URL.
TEST_F(LoadingScreens, AFailedManifestEndsDownloading) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loading_screens_init();
    poll_until_done();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[loading_screens] FALLÓ manifest desde " + server_.url("/api/loading_screens/manifest") + "\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(server_.request_lines().size(), 1u);
}

// gone.jpg gets a 404 and bad.jpg a body that is not an image; each is asked for once, three
// requests in all, and the downloader still logs that it is complete.
TEST_F(LoadingScreens, FailedImagesAreSkippedForGood) {
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "gone.jpg", "phase": 1}, {"filename": "bad.jpg", "phase": 1}]})");
    server_.respond_to("/api/loading_screens/bad.jpg", 200, "not a jpeg");
    const auto [out, err] = run_downloads();
    EXPECT_NE(err.find("FAIL descarga\n"), std::string::npos) << err;
    EXPECT_NE(err.find("FAIL LoadImageFromMemory\n"), std::string::npos) << err;
    EXPECT_NE(out.find("[loading_screens] descarga completa\n"), std::string::npos) << out;
    EXPECT_EQ(server_.request_lines().size(), 3u);
    EXPECT_EQ(loading_screens_ready(1), 0);
}

TEST_F(LoadingScreens, ImagesTooLargeForATextureAreNeverDecoded) {
    const std::string huge_jpeg = jpeg_claiming_30000_pixels_a_side();
    unsigned width = 0, height = 0;
    ASSERT_TRUE(jpeg_header_size(reinterpret_cast<const unsigned char*>(huge_jpeg.data()), huge_jpeg.size(), &width,
                                 &height));
    ASSERT_EQ(width, 30000u);
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "huge.jpg", "phase": 1}, {"filename": "huge.png", "phase": 1},
                                       {"filename": "cut.jpg", "phase": 1}, {"filename": "fine.jpg", "phase": 1}]})");
    server_.respond_to("/api/loading_screens/huge.jpg", 200, huge_jpeg);
    server_.respond_to("/api/loading_screens/huge.png", 200, zero_png(30000, 30000));
    server_.respond_to("/api/loading_screens/cut.jpg", 200, huge_jpeg.substr(0, 30));
    server_.respond_to("/api/loading_screens/fine.jpg", 200, jpeg_bytes(BLUE));
    // At even one byte a pixel, decoding a 30000 x 30000 image would need 900,000,000 bytes, far
    // above the 64 x 1024 KB growth allowed here.
    const long peak_before = peak_resident_kb();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loading_screens_init();
    poll_until_done();
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();

    // Both oversized images are refused from their headers, and the 30-byte cut JPEG fails in
    // decoding; only fine.jpg counts, so progress is 1 of 4, that is 0.25.
    EXPECT_EQ(err, "FAIL imagen demasiado grande (30000x30000)\n"
                   "FAIL imagen demasiado grande (30000x30000)\n"
                   "FAIL LoadImageFromMemory\n");
    EXPECT_LT(peak_resident_kb() - peak_before, 64 * 1024);
    EXPECT_EQ(loading_screens_count(1), 1);
    EXPECT_FLOAT_EQ(loading_screens_progress(1), 0.25f);
}

TEST_F(LoadingScreens, ThePollNeverWaitsWhileADownloadStalls) {
    // The server answers the manifest and then holds the image request until release().
    StallingServer stalling(R"({"screens": [{"filename": "slow.jpg", "phase": 1}]})");
    content_set_base_url(stalling.url().c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loading_screens_init();
    ASSERT_TRUE(stalling.wait_until_stalled());

    const auto start = Clock::now();
    // Ten polls during the stalled download must all return inside one second.
    for (int i = 0; i < 10; i++) loading_screens_poll();
    // A poll that waited would take the stalled server's 2 s; half of that
    // leaves room for a busy machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(loading_screens_ready(1), 0);
    // What the game logs meanwhile starts a line of its own.
    std::printf("[main] frame 1\n");
    std::fflush(stdout);

    stalling.release();
    poll_until_done();
    const std::string out = testing::internal::GetCapturedStdout();
    // The downloader's line for slow.jpg has to start after the game's own line rather than be
    // split by it, and the released request ends as a failed download on stderr.
    EXPECT_NE(out.find("\n[main] frame 1\n[loading_screens] descargando slow.jpg... "), std::string::npos) << out;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FAIL descarga\n"), std::string::npos);
}

TEST_F(LoadingScreens, StopEndsTheDownloaderWhileAnImageWaitsForTheRenderThread) {
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "a.jpg", "phase": 1}, {"filename": "b.jpg", "phase": 1}]})");
    // Every path, manifest aside, gets the same JPEG, so a.jpg is fetched and then waits for a
    // poll.
    server_.respond(200, jpeg_bytes(GREEN));
    testing::internal::CaptureStdout();
    loading_screens_init();
    ASSERT_TRUE(wait_for_requests(2));

    const auto start = Clock::now();
    loading_screens_stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // Only two requests, manifest and a.jpg, may have been made: b.jpg is never asked for after
    // stop.
    loading_screens_poll();  // the image that waited went with the downloader
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loading_screens_ready(1), 0);
    EXPECT_EQ(server_.request_lines().size(), 2u);
}

TEST_F(LoadingScreens, FileNamesAreUnescapedAndSentAsOnePathSegment) {
    // The name holds escaped quotes, a space, a question mark and a slash, plus a raw newline and
    // escape byte inside the JSON string.
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "say \"hi\" ?/x.jpg)" + std::string("\n\x1b") +
                           R"(", "phase": 1}]})");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loading_screens_init();
    poll_until_done();
    testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::vector<std::string> requests = server_.request_lines();
    ASSERT_EQ(requests.size(), 2u);
    // Every such character is percent-encoded, the slash included as %2F, so the whole name stays
    // one path segment.
    EXPECT_EQ(requests[1], "GET /api/loading_screens/say%20%22hi%22%20%3F%2Fx.jpg%0A%1B");
    // Control characters of the name never reach the log.
    EXPECT_NE(out.find("[loading_screens] descargando say \"hi\" ?/x.jpg??... "), std::string::npos) << out;
}

// Parser cases: an empty list gives 0; a missing phase reads as 0; a nested object ends the first
// entry at its inner closing brace, leaving an empty name and phase 0 while still counting 2; a
// quoted phase reads as 0; extra spaces are accepted.
TEST(LoadingScreenManifest, ReadsObjectsUpToTheirFirstClosingBrace) {
    loading_screens_reset();
    struct Case {
        const char* manifest;
        int count;
        const char* first_name;
        int first_phase;
    } cases[] = {
        {R"({"screens": []})", 0, "", 0},
        {R"({"screens": [{"filename": "a.jpg"}]})", 1, "a.jpg", 0},
        {R"({"screens": [{"meta": {"x": 1}, "filename": "lost.jpg", "phase": 3}, {"filename": "b.jpg", "phase": 2}]})",
         2, "", 0},
        {R"({"screens"  :  [ {"filename":"c.jpg","phase":"5"} ] })", 1, "c.jpg", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loading_screens_parse_manifest(c.manifest), c.count) << c.manifest;
        LoadingScreen entries[LOADING_SCREEN_CAPACITY];
        // Entries are checked only for manifests that yielded at least one.
        if (c.count > 0 && loading_screens_entries(entries, LOADING_SCREEN_CAPACITY) > 0) {
            EXPECT_STREQ(entries[0].filename, c.first_name) << c.manifest;
            EXPECT_EQ(entries[0].phase, c.first_phase) << c.manifest;
        }
    }
    // A manifest without a screens list is refused with -1.
    EXPECT_EQ(loading_screens_parse_manifest(R"({"other": []})"), -1);
    loading_screens_reset();
}

TEST_F(LoadingScreens, AJpegCutShortOrWiderThanALoadingScreenIsRefused) {
    const std::string whole = jpeg_bytes(GREEN);
    std::string wide = whole;
    const size_t frame = wide.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    wide.replace(frame + 5, 4, std::string("\x00\x08\x10\x01", 4));  // 8 high, 4097 wide
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "cut.jpg", "phase": 1}, {"filename": "wide.jpg", "phase": 1},
                                       {"filename": "padded.jpg", "phase": 1}]})");
    // Dropping the last 20 bytes gives the incomplete-image error, the 4097-wide header the
    // too-large one, and sixteen trailing zero bytes are still accepted, so only padded.jpg
    // counts.
    server_.respond_to("/api/loading_screens/cut.jpg", 200, whole.substr(0, whole.size() - 20));
    server_.respond_to("/api/loading_screens/wide.jpg", 200, wide);
    server_.respond_to("/api/loading_screens/padded.jpg", 200, whole + std::string(16, '\0'));
    const auto [out, err] = run_downloads();

    EXPECT_EQ(err, "FAIL imagen incompleta\nFAIL imagen demasiado grande (4097x8)\n");
    EXPECT_NE(out.find("descargando padded.jpg... OK"), std::string::npos) << out;
    EXPECT_EQ(loading_screens_count(1), 1);
}
