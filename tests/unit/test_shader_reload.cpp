/*
 * Tests the shader hot-reload registry, the poller pass that downloads vertex and fragment pairs,
 * and the probation verdict that judges a newly built program. Each fixture test starts with a
 * fresh owner-only temporary cache folder and an empty registry holding "block" in slot 0. The
 * process-wide content base URL points at a loopback HttpTestServer, and TearDown puts it back.
 * pass() runs one poller pass on the calling thread and captures its output, so tests can match
 * log lines and then read registry slots through shader_reload_entry. Downloaded pairs wait as
 * .pending files in the cache folder until the render thread builds them. The poller never writes
 * plain cached sources.
 */
#include "shader_reload_internal.h"

#include "content.h"
#include "http_test_server.h"
#include "test_files.h"
#include "stalling_http_server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

// Builds a manifest with the one program "block". The version text is spliced in as given, so
// manifest("7") yields {"programs": [{"name": "block", "version": "7"}]}.
std::string manifest(const std::string& version) {
    return R"({"programs": [{"name": "block", "version": ")" + version + R"("}]})";
}

// Returns a copy of a registry slot. A false lookup is recorded as a test failure, and the zeroed
// entry is still returned, so the caller's checks fail instead of reading garbage.
ShaderReloadEntry entry(int index) {
    ShaderReloadEntry e = {};
    EXPECT_TRUE(shader_reload_entry(index, &e));
    return e;
}

// A registry with the block program, pointed at a private cache folder and
// served by a loopback server.
class ShaderReload : public testing::Test {
protected:
    void SetUp() override {
        // Saved so TearDown can restore the process-wide URL for later tests.
        saved_base_url_ = content_base_url();
        char name[] = "/tmp/quillmere_shaders_test_XXXXXX";
        // mkdtemp rewrites the XXXXXX inside the writable array and creates the folder with mode
        // 0700. That is why name is a local array, and the owner-only mode is what lets the poller
        // write there.
        cache_dir_ = mkdtemp(name);
        // Reset comes before setting the folder and registering, so every test sees block in slot
        // 0 and nothing left from an earlier test.
        shader_reload_reset();
        shader_reload_set_cache_dir(cache_dir_.c_str());
        content_set_base_url(server_.url().c_str());
        // Passes &program_ both as the program slot and as the refresh argument. The registration
        // test checks that both pointers come back unchanged.
        shader_register("block", "shaders/block_vertex.glsl", "shaders/block_fragment.glsl", &program_, nullptr,
                        &program_);
    }
    void TearDown() override {
        // Stop comes before reset, so a poller started by shader_reload_init is told to end and
        // unbuilt pending files are dropped before the registry is cleared.
        shader_reload_stop();
        shader_reload_reset();
        content_set_base_url(saved_base_url_.c_str());
        fs::remove_all(cache_dir_);
    }
    // Serves both sources under the paths given at registration. The bodies stay until a later
    // respond_to replaces them.
    void serve_sources(const std::string& vertex, const std::string& fragment) {
        server_.respond_to("/shaders/block_vertex.glsl", 200, vertex);
        server_.respond_to("/shaders/block_fragment.glsl", 200, fragment);
    }
    // Runs one poller pass and returns what it wrote to both streams.
    std::string pass() {
        // Both streams are captured because the poller's start line goes to stdout and download
        // failures to stderr. Joining them lets a test search one string.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        shader_reload_poll_once();
        std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }
    // A downloaded source that waits for the render thread.
    std::string arrived(const char* file) { return read_file(cache_dir_ + "/" + file + SHADER_PENDING_SUFFIX); }

    HttpTestServer server_;
    std::string cache_dir_;
    std::string saved_base_url_;
    // Only its address is used by these tests, as the slot and refresh pointers.
    GLuint program_ = 3;
};

}  // namespace

// "odd" has a vertex path ending in '/', so it has no file name part and is refused. The table
// therefore fills with block, flat and p2 to p(CAPACITY-1), leaving no room for "extra".
TEST_F(ShaderReload, RegistersFileNamePartsAndRefusesTheNinth) {
    testing::internal::CaptureStderr();
    shader_register("flat", "vertex.glsl", "dir/sub/fragment.glsl", nullptr, nullptr, nullptr);
    shader_register("odd", "shaders/", "shaders/f.glsl", nullptr, nullptr, nullptr);
    // Starting at 2 counts block and flat. With the loop that makes exactly SHADER_RELOAD_CAPACITY
    // entries.
    for (int i = 2; i < SHADER_RELOAD_CAPACITY; i++) {
        shader_register(("p" + std::to_string(i)).c_str(), "v.glsl", "f.glsl", nullptr, nullptr, nullptr);
    }
    shader_register("extra", "v.glsl", "f.glsl", nullptr, nullptr, nullptr);
    const std::string log = testing::internal::GetCapturedStderr();

    const ShaderReloadEntry block = entry(0);
    EXPECT_STREQ(block.name, "block");
    // Only the part after the last '/' is kept as the file name. The cache path joins that part to
    // the cache folder, for both shaders of the pair.
    EXPECT_STREQ(block.vertex_file, "block_vertex.glsl");
    EXPECT_EQ(std::string(block.fragment_cache_path), cache_dir_ + "/block_fragment.glsl");
    EXPECT_EQ(block.program_slot, &program_);
    EXPECT_EQ(block.refresh_arg, &program_);
    EXPECT_STREQ(entry(1).vertex_file, "vertex.glsl");
    EXPECT_STREQ(entry(1).fragment_file, "fragment.glsl");
    EXPECT_STREQ(entry(2).name, "p2");  // "odd" took no place
    ShaderReloadEntry none;
    // An index equal to the capacity is one past the last slot, so the lookup refuses it.
    EXPECT_FALSE(shader_reload_entry(SHADER_RELOAD_CAPACITY, &none));
    // Each refusal is logged with the refused program's name.
    EXPECT_NE(log.find("[shaders] nombre de archivo no valido, no se puede agregar odd\n"), std::string::npos);
    EXPECT_NE(log.find("[shaders] registro lleno, no se puede agregar extra\n"), std::string::npos);
}

// The poller never writes the cache: every pair waits for the render thread
// to build it, the first manifest's included. Fetches that failed before it
// do not spend the first pass.
TEST_F(ShaderReload, TheFirstManifestThatArrivesAsksForABuildWithoutASwapHoweverManyFetchesFailed) {
    // Each round below rebuilds the folder and the registry, so the round with failed fetches
    // cannot inherit state from the round without them.
    serve_sources("vertex one", "fragment one");
    // With 0, the manifest arrives on the very first pass. With 2, two failed fetches come first,
    // and they must not count as the first pass.
    for (const int failed_fetches : {0, 2}) {
        fs::remove_all(cache_dir_);
        // Recreated owner-only. The umask can only remove bits, so others still cannot write and
        // the poller keeps accepting the folder.
        mkdir(cache_dir_.c_str(), 0700);
        shader_reload_reset();
        shader_reload_set_cache_dir(cache_dir_.c_str());
        shader_register("block", "shaders/block_vertex.glsl", "shaders/block_fragment.glsl", &program_, nullptr,
                        nullptr);
        server_.respond_to("/shaders/manifest.json", 500, "down");
        for (int i = 0; i < failed_fetches; i++) {
            EXPECT_EQ(pass().find("[shaders]"), std::string::npos) << failed_fetches;  // nothing logged
        }
        server_.respond_to("/shaders/manifest.json", 200, manifest("1"));
        const std::string log = pass();
        EXPECT_NE(log.find("[shaders] block: version '' -> '1'\n"), std::string::npos) << failed_fetches << log;
        EXPECT_EQ(log.find("marcado"), std::string::npos) << failed_fetches << log;
        EXPECT_EQ(log.find("cacheada"), std::string::npos) << failed_fetches << log;
        EXPECT_STREQ(entry(0).version, "1") << failed_fetches;
        // pending asks the render thread for a build, and initial flags that this pair belongs to
        // the first version seen.
        EXPECT_EQ(entry(0).pending, 1) << failed_fetches;
        EXPECT_EQ(entry(0).initial, 1) << failed_fetches;
        EXPECT_EQ(arrived("block_vertex.glsl"), "vertex one") << failed_fetches;
        EXPECT_EQ(arrived("block_fragment.glsl"), "fragment one") << failed_fetches;
        // Only the two .pending files exist. No plain source file sits beside them.
        EXPECT_EQ(folder_entries(cache_dir_),
                  (std::vector<std::string>{"block_fragment.glsl.pending", "block_vertex.glsl.pending"}))
            << failed_fetches;
    }
}

TEST_F(ShaderReload, AnyOtherVersionTextCountsAsAChange) {
    serve_sources("vertex ten", "fragment ten");
    server_.respond_to("/shaders/manifest.json", 200, manifest("10"));
    pass();
    // Counts the requests made so far, so the next pass can be shown to add exactly one request.
    const size_t after_first = server_.request_lines().size();
    pass();  // same version: only the manifest is fetched
    EXPECT_EQ(server_.request_lines().size(), after_first + 1);

    // "7" is lower than "10" as a number, but the comparison is by text, so any different string
    // is a change.
    server_.respond_to("/shaders/manifest.json", 200, manifest("7"));
    serve_sources("vertex seven", "fragment seven");
    EXPECT_NE(pass().find("[shaders] block: version '10' -> '7'\n"), std::string::npos);
    EXPECT_STREQ(entry(0).version, "7");
    EXPECT_EQ(entry(0).pending, 1);
    // initial is 0 here because a version ("10") was already recorded before.
    EXPECT_EQ(entry(0).initial, 0);
    EXPECT_EQ(arrived("block_vertex.glsl"), "vertex seven");  // replaces the pair not built yet
}

TEST_F(ShaderReload, APairWhoseSecondFileFailsLeavesNothingForTheRenderThread) {
    server_.respond_to("/shaders/manifest.json", 200, manifest("1"));
    server_.respond_to("/shaders/block_vertex.glsl", 200, "vertex one");
    server_.respond_to("/shaders/block_fragment.glsl", 404, "missing");
    // The vertex source arrives but the fragment gets a 404. The whole pair fails, and the version
    // stays empty so the next pass tries again.
    std::string log = pass();
    EXPECT_NE(log.find("[shaders] fallo descarga de block\n"), std::string::npos) << log;
    // The vertex file that did arrive is not kept either.
    EXPECT_TRUE(folder_entries(cache_dir_).empty());
    EXPECT_STREQ(entry(0).version, "");
    EXPECT_EQ(entry(0).pending, 0);

    serve_sources("vertex one", "fragment one");
    pass();
    ASSERT_STREQ(entry(0).version, "1");
    EXPECT_EQ(entry(0).pending, 1);  // the failed attempt was the first one
    // Unlike a first manifest that arrives whole, the retry therefore does not get the initial
    // flag.
    EXPECT_EQ(entry(0).initial, 0);

    // A later half-arrived pair leaves the whole pair that waits as it was.
    server_.respond_to("/shaders/manifest.json", 200, manifest("2"));
    // Version 2 arrives with its fragment failing. The pair already waiting from version 1 must
    // survive untouched.
    server_.respond_to("/shaders/block_vertex.glsl", 200, "vertex two");
    server_.respond_to("/shaders/block_fragment.glsl", 503, "busy");
    log = pass();
    EXPECT_NE(log.find("[shaders] fallo descarga de block\n"), std::string::npos) << log;
    // The version stays at 1, so version 2 is tried again on the next pass.
    EXPECT_STREQ(entry(0).version, "1");
    EXPECT_EQ(entry(0).pending, 1);
    EXPECT_EQ(folder_entries(cache_dir_),
              (std::vector<std::string>{"block_fragment.glsl.pending", "block_vertex.glsl.pending"}));
    EXPECT_EQ(arrived("block_vertex.glsl"), "vertex one");
    EXPECT_EQ(arrived("block_fragment.glsl"), "fragment one");

    // A pair nobody built is dropped at the stop.
    shader_reload_stop();
    EXPECT_TRUE(folder_entries(cache_dir_).empty());
    EXPECT_EQ(entry(0).pending, 0);
}

TEST_F(ShaderReload, ACacheFolderOthersCanWriteIsNeverWritten) {
    // Making the folder writable by others makes the poller refuse to write to it. It reports this
    // as a failed download and never requests the sources.
    chmod(cache_dir_.c_str(), 0777);
    serve_sources("vertex", "fragment");
    server_.respond_to("/shaders/manifest.json", 200, manifest("1"));
    EXPECT_NE(pass().find("[shaders] fallo descarga de block\n"), std::string::npos);
    EXPECT_EQ(server_.request_lines().size(), 1u);  // the manifest only
    EXPECT_TRUE(folder_entries(cache_dir_).empty());
}

TEST_F(ShaderReload, TheRenderThreadNeverWaitsForADownload) {
    // Serves the given manifest, then holds the next request (the first source) until release() or
    // its own timeout.
    StallingServer stalling(manifest("1"));
    content_set_base_url(stalling.url().c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Runs the pass on a second thread so that this thread can act as the render thread.
    std::thread poller(shader_reload_poll_once);
    // Returns once the source download is being held.
    EXPECT_TRUE(stalling.wait_until_stalled());

    const auto start = std::chrono::steady_clock::now();
    shader_reload_poll();  // nothing is pending, so no GL is touched
    // The download stalls until released below, or for the server's 2 s: a
    // poll that waited for it would take that long, and half of it leaves
    // room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    stalling.release();
    poller.join();
    testing::internal::GetCapturedStdout();
    // The download ended by the release still counts as a failed download for block.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[shaders] fallo descarga de block\n"), std::string::npos);
}

TEST_F(ShaderReload, StopWakesThePollerFromItsSleep) {
    serve_sources("vertex", "fragment");
    server_.respond_to("/shaders/manifest.json", 200, manifest("1"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(shader_reload_init(), 0);
    EXPECT_EQ(shader_reload_init(), 0);  // already running
    const auto first_pass_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the first pass has recorded version 1. The 30 s cap makes a broken poller fail
    // the test instead of hanging it.
    while (std::string(entry(0).version).empty() && std::chrono::steady_clock::now() < first_pass_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_STREQ(entry(0).version, "1");  // the first pass is done: the poller sleeps 10 s now

    const auto start = std::chrono::steady_clock::now();
    // Stop has to interrupt the poller's sleep, not wait it out.
    shader_reload_stop();
    // Well short of the 10 s sleep, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string started = "[shaders] thread de polling arrancado (intervalo=10s)\n";
    EXPECT_NE(log.find(started), std::string::npos) << log;
    EXPECT_EQ(log.find(started), log.rfind(started)) << log;
}

TEST_F(ShaderReload, ASourceOverTheLimitIsRefusedBeforeItCouldBeCompiledAndNotFetchedAgain) {
    server_.respond_to("/shaders/manifest.json", 200, manifest("2"));
    // The fragment is one byte over SHADER_SOURCE_LIMIT. The expected log shows 65537 bytes, so
    // the limit is 65536.
    serve_sources("vertex two", std::string(SHADER_SOURCE_LIMIT + 1, 'x'));
    const std::string log = pass();
    EXPECT_NE(log.find("[shaders] block_fragment.glsl: 65537 bytes, mas de 64 KiB, rechazado\n"), std::string::npos)
        << log;
    EXPECT_EQ(entry(0).pending, 0);
    // The version is still recorded, so the refused pair is not fetched again while the manifest
    // stays at 2.
    EXPECT_STREQ(entry(0).version, "2");
    EXPECT_TRUE(fs::is_empty(cache_dir_)) << "a refused pair left files";

    const size_t asked = server_.request_lines().size();
    pass();
    EXPECT_EQ(server_.request_lines().size(), asked + 1) << "only the manifest is asked for again";

    // A source of exactly the limit is taken.
    server_.respond_to("/shaders/manifest.json", 200, manifest("3"));
    // Exactly SHADER_SOURCE_LIMIT bytes is accepted, so the limit is inclusive.
    serve_sources("vertex three", std::string(SHADER_SOURCE_LIMIT, 'y'));
    pass();
    EXPECT_EQ(entry(0).pending, 1);
}

// Per the table, a first frame of 240 ms is still watched while 260 ms fails it, and a later frame
// of 99 ms is watched while 101 ms fails it. At 3000 ms a 16 ms frame passes the pair, but at 3100
// ms a 150 ms frame fails it, so a slow frame outweighs elapsed time.
TEST(ShaderProbation, AFrameTooSlowFailsAPairAndThreeSecondsAtPacePassIt) {
    struct Case {
        double since_swap_ms, frame_ms;
        bool first;
        ProbationVerdict expected;
    } cases[] = {
        {20, 20, true, ProbationVerdict::Watching},     {240, 240, true, ProbationVerdict::Watching},
        {260, 260, true, ProbationVerdict::Failed},     {500, 99, false, ProbationVerdict::Watching},
        {500, 101, false, ProbationVerdict::Failed},    {2990, 101, false, ProbationVerdict::Failed},
        {3000, 16, false, ProbationVerdict::Passed},    {3100, 150, false, ProbationVerdict::Failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probation_verdict(c.since_swap_ms, c.frame_ms, c.first), c.expected)
            << c.since_swap_ms << " " << c.frame_ms << " " << c.first;
    }
}
