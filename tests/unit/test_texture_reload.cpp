/*
 * Tests the texture hot-reload registry, the manifest version scanner, and the poller pass that
 * downloads images. The fixture gives each test a fresh owner-only temporary cache folder and an
 * empty registry, and points the content base URL at a loopback HttpTestServer. pass() runs one
 * poller pass on the calling thread and returns its captured output. Unlike shaders, textures are
 * written straight to a cache file named after the registered file. The first manifest only
 * records versions and caches the image, while any later change of version text also sets pending
 * for the render thread.
 */
#include "texture_reload_internal.h"

#include "content.h"
#include "json_scan.h"
#include "http_test_server.h"
#include "test_files.h"
#include "stalling_http_server.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Counts the exact matches of a request line such as "GET /textures/font.png" in the server's
// request log.
size_t requests_for(HttpTestServer& server, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : server.request_lines()) n += l == line;
    return n;
}

// Builds a manifest with one texture object holding the given file and version, spliced in as
// given.
std::string manifest(const std::string& file, const std::string& version) {
    return R"({"textures": [{"file": ")" + file + R"(", "version": ")" + version + R"("}]})";
}

// Returns a copy of a registry slot. A false lookup fails the test, but the zeroed entry is still
// returned.
TextureReloadEntry entry(int index) {
    TextureReloadEntry e = {};
    EXPECT_TRUE(texture_reload_entry(index, &e));
    return e;
}

// A registry pointed at a private cache folder, served by a loopback server.
class TextureReload : public testing::Test {
protected:
    void SetUp() override {
        saved_base_url_ = content_base_url();
        char name[] = "/tmp/quillmere_textures_test_XXXXXX";
        // mkdtemp needs the writable array and creates the folder with mode 0700, which the poller
        // requires before it writes.
        cache_dir_ = mkdtemp(name);
        texture_reload_reset();
        texture_reload_set_cache_dir(cache_dir_.c_str());
        content_set_base_url(server_.url().c_str());
    }
    void TearDown() override {
        // Stop comes before reset, so a running poller is told to end before the registry it reads
        // is cleared.
        texture_reload_stop();
        texture_reload_reset();
        content_set_base_url(saved_base_url_.c_str());
        fs::remove_all(cache_dir_);
    }
    // Runs one poller pass and returns what it wrote to both streams.
    std::string pass() {
        // Captures both streams, since the start line goes to stdout and retry and failure lines
        // go to stderr.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        texture_reload_poll_once();
        std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }

    HttpTestServer server_;
    std::string cache_dir_;
    std::string saved_base_url_;
    // Only the addresses of font_ and sky_ are used, as texture slots.
    GLuint font_ = 7;
    GLuint sky_ = 8;
};

}  // namespace

// Checks the rules of the scanner. The version must be a quoted, non-empty string following the
// name inside the same object, and only tab, line feed and space may surround the colon. The first
// occurrence of the name wins. A string without its closing quote runs to the end of the text, and
// an object that never closes finds nothing.
TEST(ManifestVersionScan, TakesAStringVersionOfTheNamesOwnObject) {
    const std::string long_version(70, 'v');
    struct Case {
        std::string manifest;
        bool found;
        std::string version;
    } cases[] = {
        {R"([{"file": "font.png", "version": "3"}])", true, "3"},
        {"{\"font.png\": {\"version\" :\t\n \"a b\"}}", true, "a b"},  // tab, line feed and space skipped
        {"{\"file\": \"font.png\", \"version\":\r\"3\"}", false, ""},   // carriage return is not
        {R"({"file": "font.png", "version": 3})", false, ""},               // a number is never a version
        {R"({"file": "font.png"}, {"file": "sky.png", "version": "2"})", false, ""},  // '}' comes first
        {R"({"file": "font.png", "version": ""})", false, ""},
        {R"({"file": "font.png", "version" "3"})", false, ""},
        {R"({"file": "sky.png", "version": "1"})", false, ""},
        {R"({"note": "font.png", "file": "x.png", "version": "5"})", true, "5"},  // the first occurrence wins
        {R"({"file": "font.png", "version": "open})", true, "open}"},  // runs to the end of the text
        {R"({"file": "font.png", "version": "1")", false, ""},          // the object never closes
        {R"({"file": "font.png", "version": ")" + long_version + R"("})", true, long_version.substr(0, 63)},
    };
    for (const Case& c : cases) {
        // Filled with text so that a found case shows what the scanner wrote. A value longer than
        // the buffer comes back cut to 63 characters plus the terminator.
        char version[64] = "unchanged";
        const bool found = scan_manifest_version(c.manifest.c_str(), "font.png", 128, version, sizeof version);
        EXPECT_EQ(found, c.found) << c.manifest;
        // The value is compared only when both sides agree it was found, so a case that expects
        // nothing never reads the buffer.
        if (found && c.found) EXPECT_EQ(std::string(version), c.version) << c.manifest;
    }
}

TEST_F(TextureReload, RegistersTheFileNamePartAndRefusesTheSeventeenth) {
    testing::internal::CaptureStderr();
    texture_register("textures/font.png", &font_);
    texture_register("plain.png", &sky_);
    // A path ending in ".." has no usable file name and is refused without taking a slot.
    texture_register("textures/..", &sky_);
    // font.png, plain.png and t2 to t(CAPACITY-1) fill every slot, so textures/extra.png meets a
    // full table.
    for (int i = 2; i < TEXTURE_RELOAD_CAPACITY; i++) texture_register(("t" + std::to_string(i) + ".png").c_str(), &sky_);
    texture_register("textures/extra.png", &sky_);
    const std::string log = testing::internal::GetCapturedStderr();

    const TextureReloadEntry font = entry(0);
    EXPECT_STREQ(font.source_path, "textures/font.png");
    EXPECT_STREQ(font.file, "font.png");
    EXPECT_EQ(font.texture_slot, &font_);
    // The cache path joins the file name part to the cache folder.
    EXPECT_EQ(std::string(font.cache_path), cache_dir_ + "/font.png");
    EXPECT_STREQ(font.version, "");
    EXPECT_EQ(font.pending, 0);
    EXPECT_STREQ(entry(1).file, "plain.png");
    EXPECT_STREQ(entry(2).file, "t2.png");  // ".." took no place
    TextureReloadEntry none;
    // The capacity itself is one past the last index.
    EXPECT_FALSE(texture_reload_entry(TEXTURE_RELOAD_CAPACITY, &none));
    EXPECT_NE(log.find("[textures] nombre de archivo no valido, no se puede agregar textures/..\n"), std::string::npos);
    EXPECT_NE(log.find("[textures] registro lleno, no se puede agregar textures/extra.png\n"), std::string::npos);
}

TEST_F(TextureReload, TheFirstManifestThatArrivesOnlyRecordsVersionsHoweverManyFetchesFailed) {
    texture_register("textures/font.png", &font_);
    texture_register("textures/sky.png", &sky_);  // missing from the manifest: never fetched
    // Unlike the silent shader poller, a failed manifest fetch logs a retry line on every pass.
    server_.respond_to("/textures/manifest.json", 503, "busy");
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(pass().find("[textures] no se pudo descargar manifest, reintento en 5s\n"), std::string::npos);
    }
    // ghost.png is listed in the manifest but not registered, so it is never requested.
    server_.respond_to("/textures/manifest.json", 200,
                       R"({"textures": [{"file": "font.png", "version": "1"}, {"file": "ghost.png", "version": "9"}]})");
    server_.respond_to("/textures/font.png", 200, "image one");

    // The first manifest records '1' and caches the image directly. pending stays 0, because only
    // later changes ask the render thread to reload.
    std::string log = pass();
    EXPECT_NE(log.find("[textures] font.png: version '' -> '1'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[textures] font.png: cacheada version inicial 1\n"), std::string::npos) << log;
    EXPECT_STREQ(entry(0).version, "1");
    EXPECT_EQ(entry(0).pending, 0);
    EXPECT_EQ(read_file(cache_dir_ + "/font.png"), "image one");
    EXPECT_EQ(requests_for(server_, "GET /textures/ghost.png"), 0u);
    EXPECT_EQ(requests_for(server_, "GET /textures/sky.png"), 0u);

    // The same version never downloads again; any other one, even lower, once.
    pass();
    // The second pass sees the same version and makes no new image request.
    EXPECT_EQ(requests_for(server_, "GET /textures/font.png"), 1u);
    // "0" is lower than "1", but any different text counts as a change.
    server_.respond_to("/textures/manifest.json", 200, manifest("font.png", "0"));
    server_.respond_to("/textures/font.png", 200, "image zero");
    log = pass();
    EXPECT_NE(log.find("[textures] font.png: marcado para hot-reload\n"), std::string::npos) << log;
    EXPECT_STREQ(entry(0).version, "0");
    // Now that a first pass has happened, the new file is marked for the render thread to load.
    EXPECT_EQ(entry(0).pending, 1);
    EXPECT_EQ(read_file(cache_dir_ + "/font.png"), "image zero");
    pass();
    // The third pass keeps version "0", so the image count stays at 2.
    EXPECT_EQ(requests_for(server_, "GET /textures/font.png"), 2u);
    // sky.png is missing from every manifest, so its version is still empty.
    EXPECT_EQ(entry(1).version[0], '\0');
}

TEST_F(TextureReload, AFailedDownloadKeepsTheVersionAndLeavesNoFile) {
    texture_register("textures/font.png", &font_);
    server_.respond_to("/textures/manifest.json", 200, manifest("font.png", "1"));
    // respond() answers every path that respond_to has not set, here the image, with a body that
    // breaks off partway.
    server_.respond(200, std::string(5000, 'x'), 10);  // the image breaks off

    std::string log = pass();
    // The failure line names the full URL of the image.
    EXPECT_NE(log.find("[textures] fallo descarga " + server_.url("/textures/font.png") + "\n"), std::string::npos)
        << log;
    EXPECT_STREQ(entry(0).version, "");
    // Neither the partial body nor a temporary file is left in the cache.
    EXPECT_TRUE(folder_entries(cache_dir_).empty());

    // That pass ran, so it was the first one: the image that arrives now is applied.
    server_.respond_to("/textures/font.png", 200, "image one");
    pass();
    EXPECT_STREQ(entry(0).version, "1");
    // The earlier failed pass used up the first pass, so this download is marked pending rather
    // than only recorded.
    EXPECT_EQ(entry(0).pending, 1);

    // A later failure keeps the version and the complete older file.
    server_.respond_to("/textures/manifest.json", 200, manifest("font.png", "2"));
    // Version 2 fails with a 404. The older complete image must stay as it was.
    server_.respond_to("/textures/font.png", 404, "gone");
    pass();
    EXPECT_STREQ(entry(0).version, "1");
    EXPECT_EQ(folder_entries(cache_dir_), std::vector<std::string>{"font.png"});
    EXPECT_EQ(read_file(cache_dir_ + "/font.png"), "image one");
}

TEST_F(TextureReload, ACacheFolderOthersCanWriteIsNeverWritten) {
    // Others can write to the folder, so the poller refuses to use it and reports a failed
    // download.
    chmod(cache_dir_.c_str(), 0777);
    texture_register("textures/font.png", &font_);
    server_.respond_to("/textures/manifest.json", 200, manifest("font.png", "1"));
    server_.respond_to("/textures/font.png", 200, "planted?");
    EXPECT_NE(pass().find("[textures] fallo descarga "), std::string::npos);
    // The image is not even requested.
    EXPECT_EQ(requests_for(server_, "GET /textures/font.png"), 0u);
    EXPECT_TRUE(folder_entries(cache_dir_).empty());
    // No version is recorded, so the texture is tried again on a later pass.
    EXPECT_STREQ(entry(0).version, "");
}

TEST_F(TextureReload, TheRenderThreadNeverWaitsForADownload) {
    // Serves the manifest, then holds the image request until release() or its own timeout.
    StallingServer stalling(manifest("font.png", "1"));
    content_set_base_url(stalling.url().c_str());
    texture_register("textures/font.png", &font_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Runs the pass on its own thread so that this thread can act as the render thread.
    std::thread poller(texture_reload_poll_once);
    EXPECT_TRUE(stalling.wait_until_stalled());

    const auto start = std::chrono::steady_clock::now();
    texture_reload_poll();  // nothing is pending, so no GL is touched
    TextureReloadEntry e;
    // Reading a registry slot also returns while the download is held.
    EXPECT_TRUE(texture_reload_entry(0, &e));
    // The download stalls until released below, or for the server's 2 s: a
    // poll that waited for it would take that long, and half of it leaves
    // room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    stalling.release();
    poller.join();
    testing::internal::GetCapturedStdout();
    // The released download is reported as a failure.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[textures] fallo descarga "), std::string::npos);
}

TEST_F(TextureReload, StopWakesThePollerFromItsSleep) {
    texture_register("textures/font.png", &font_);
    // Every path, the image included, gets this manifest text as its reply. That is enough for the
    // first pass to record version 1.
    server_.respond(200, manifest("font.png", "1"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(texture_reload_init(), 0);
    // The second init returns 0 without starting a second poller.
    EXPECT_EQ(texture_reload_init(), 0);  // already running
    const auto first_pass_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the first pass to finish, capped at 30 s, so a broken poller fails the test rather
    // than hanging it.
    while (std::string(entry(0).version).empty() && std::chrono::steady_clock::now() < first_pass_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_STREQ(entry(0).version, "1");  // the first pass is done: the poller sleeps 5 s now

    const auto start = std::chrono::steady_clock::now();
    // Stop has to wake the poller from its 5 s sleep.
    texture_reload_stop();
    // Well short of the 5 s sleep, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("[textures] thread de polling arrancado (intervalo=5s)\n"),
              log.rfind("[textures] thread de polling arrancado (intervalo=5s)\n"));
    EXPECT_NE(log.find("[textures] thread de polling arrancado (intervalo=5s)\n"), std::string::npos);
}
