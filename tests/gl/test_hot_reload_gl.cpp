// Texture and shader hot reload end to end on the GL side: a loopback content
// server, one poller pass at a time, then the render thread's poll.
#include "../unit/http_test_server.h"
#include "../unit/test_files.h"
#include "../unit/test_images.h"
#include "content.h"
#include "gl_programs.h"
#include "shader_reload_internal.h"
#include "sky.h"
#include "texture_reload_internal.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Copies the text load_file returns and frees its buffer with std::free, so callers keep only an
// ordinary string.
std::string local_source(const char* path) {
    char* text = load_file(path);
    std::string source = text;
    std::free(text);
    return source;
}

// Replaces only the first match. A missing `from` fails the running test but returns the text
// unchanged, so later checks run against the untouched source.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// PNG bytes of a width x height image whose pixel (x, y) is (x, y, 100 + y, 255).
std::string png(unsigned int width, unsigned int height) {
    // Rows are built top to bottom in file order; with the few-pixel sizes used here, every x, y
    // and 100 + y fits in a byte.
    std::vector<unsigned char> rgba;
    for (unsigned int y = 0; y < height; y++) {
        for (unsigned int x = 0; x < width; x++) {
            rgba.insert(rgba.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                     static_cast<unsigned char>(100 + y), 255});
        }
    }
    unsigned char* out = nullptr;
    size_t size = 0;
    // lodepng_encode32 returns 0 on success and leaves a malloc'd buffer in out, which is copied
    // into the string and then released with std::free.
    EXPECT_EQ(lodepng_encode32(&out, &size, rgba.data(), width, height), 0u);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

// Size and tightly packed RGBA bytes of a texture's level 0, as read back by read_level0.
struct Level0 {
    GLint width = -1;
    GLint height = -1;
    std::vector<unsigned char> pixels;
};

// Binds the texture on the active unit only for the read and rebinds whatever was there before, so
// a test can read a texture without disturbing the binding state it checks the code under test
// against.
Level0 read_level0(GLuint texture) {
    Level0 level;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &level.height);
    // Four bytes per texel: the reloaded 3x5 font needs 3 × 5 × 4 = 60 bytes.
    level.pixels.resize(static_cast<size_t>(level.width * level.height * 4));
    // Pack alignment 1 makes the rows land back to back in the buffer sized just above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return level;
}

// Gives each test its own temporary cache folder, empty texture and shader reload registries, and
// content served by the loopback server. TearDown clears both registries, restores the previous
// base URL and deletes the folder.
class HotReloadGl : public testing::Test {
protected:
    void SetUp() override {
        saved_base_url_ = content_base_url();
        // mkdtemp fills in the Xs in place, so the template must be a writable array, not a string
        // literal.
        char name[] = "/tmp/quillmere_hot_reload_gl_XXXXXX";
        cache_dir_ = mkdtemp(name);
        // Both registries are reset before the cache folder and base URL are pointed at this
        // test's folder and server.
        texture_reload_reset();
        shader_reload_reset();
        texture_reload_set_cache_dir(cache_dir_.c_str());
        shader_reload_set_cache_dir(cache_dir_.c_str());
        content_set_base_url(server_.url().c_str());
    }
    void TearDown() override {
        texture_reload_reset();
        shader_reload_reset();
        content_set_base_url(saved_base_url_.c_str());
        fs::remove_all(cache_dir_);
    }
    // One poller pass (its log is not what these tests look at).
    static void quiet(void (*pass)()) {
        // Capturing both streams and discarding them keeps the pass's messages out of the test
        // output and out of later captures.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        pass();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }

    HttpTestServer server_;
    std::string cache_dir_;
    std::string saved_base_url_;
};

// The block program built from the local sources, registered for hot reload,
// with version 1 already cached by the first pass.
class BlockHotReload : public HotReloadGl {
protected:
    // Starts from the block program built from the local sources, with its locations filled by
    // refresh_block_attrib. The same program slot and refresh callback are registered, so a swap
    // rewrites block_ through that callback.
    void SetUp() override {
        HotReloadGl::SetUp();
        vertex_ = local_source("shaders/block_vertex.glsl");
        fragment_ = local_source("shaders/block_fragment.glsl");
        refresh_block_attrib(make_program(make_shader(GL_VERTEX_SHADER, vertex_.c_str()),
                                          make_shader(GL_FRAGMENT_SHADER, fragment_.c_str())),
                             &block_);
        shader_register("block", "shaders/block_vertex.glsl", "shaders/block_fragment.glsl", &block_.program,
                        refresh_block_attrib, &block_);
        // Version 1 serves the very sources already running, so the following passes build and
        // cache them but have nothing to swap.
        serve("1", vertex_, fragment_);
        quiet(shader_reload_poll_once);
        quiet(shader_reload_poll);  // built and cached, not swapped in
        // The -1 fallback makes a missing registry entry fail too; pending 0 means no pair is
        // waiting to be swapped in.
        ASSERT_EQ(shader_reload_entry(0, &registered_) ? registered_.pending : -1, 0);
        ASSERT_EQ(read_file(cache_dir_ + "/block_fragment.glsl"), fragment_);
    }
    void TearDown() override {
        glDeleteProgram(block_.program);
        HotReloadGl::TearDown();
    }
    void serve(const char* version, const std::string& vertex, const std::string& fragment) {
        // The shader manifest maps the registered name to a version; the sources are served at the
        // registered paths with a leading slash.
        server_.respond_to("/shaders/manifest.json", 200, std::string(R"({"block": {"version": ")") + version + "\"}}");
        server_.respond_to("/shaders/block_vertex.glsl", 200, vertex);
        server_.respond_to("/shaders/block_fragment.glsl", 200, fragment);
    }
    // Runs the render thread's poll once, overwrites *errors with its stderr and returns its
    // stdout, so errors holds only the latest call's messages.
    std::string poll(std::string* errors) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        shader_reload_poll();
        *errors = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    std::string vertex_;
    std::string fragment_;
    // Filled by refresh_block_attrib with the program and its locations. Tests compare it byte for
    // byte with memcmp, so it starts zeroed.
    ShaderAttribs block_ = {};
    // Copy of registry entry 0, taken by SetUp's check.
    ShaderReloadEntry registered_ = {};
};

// The probation judges frames by the wall clock: the cases whose pairs must
// pass it run with nothing beside them (the suites "...OnTheClock").
class BlockReloadOnTheClock : public BlockHotReload {};
class HotReloadOnTheClock : public HotReloadGl {};

}  // namespace

TEST_F(BlockReloadOnTheClock, AProgramWithoutFogDistanceSwapsInAndTheOldOneIsDeletedOnceItPassedProbation) {
    const ShaderAttribs before = block_;
    // With the local sources aux3 is a real location; the test expects it to be -1 once
    // fog_distance is no longer a uniform.
    ASSERT_GE(before.aux3, 0);
    // fog_distance stops being a uniform; the program still uses camera.
    const std::string vertex =
        replace(vertex_, "uniform float fog_distance;", "const float fog_distance = 64.0;");
    serve("2", vertex, fragment_);
    // The new version in the manifest makes the poller fetch the edited pair; the render poll
    // below builds it and swaps it in.
    quiet(shader_reload_poll_once);

    std::string errors;
    const std::string log = poll(&errors);
    EXPECT_NE(log.find("[shaders] recargado en caliente OK\n"), std::string::npos) << log << errors;
    EXPECT_NE(block_.program, before.program);
    EXPECT_EQ(glIsProgram(before.program), GL_TRUE) << "kept while the new pair is on probation";
    EXPECT_EQ(read_file(cache_dir_ + "/block_vertex.glsl"), vertex_) << "cached before it passed";
    std::string passed;
    // A machine too busy to keep a frame within the probation's limit fails
    // the pair for a cause of its own: the same pair comes again, as a new
    // version, a few times before the test gives up on it.
    for (int version = 3; version <= 5; version++) {
        // Each attempt watches the probation for at most 10 seconds of 16 ms frames.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Cleared so that the first check below is not stopped by stderr left from the poll before
        // the loop.
        errors.clear();
        // Polling stops on a pass, on a "too slow" verdict, or at the deadline.
        const auto watching = [&] {
            return passed.find("superada la prueba") == std::string::npos &&
                   errors.find("demasiado lento") == std::string::npos && std::chrono::steady_clock::now() < deadline;
        };
        while (watching()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));  // frames at their pace
            passed += poll(&errors);
        }
        // Only a "too slow" verdict leads to another try; a pass or a timeout leaves the loop for
        // the checks below to judge.
        if (errors.find("demasiado lento") == std::string::npos) break;
        // The same sources come back under version 3, 4 and then 5: a changed version makes the
        // poller fetch the pair again, and the poll after it swaps the pair back in.
        serve(std::to_string(version).c_str(), vertex, fragment_);
        quiet(shader_reload_poll_once);
        passed += poll(&errors);
    }
    EXPECT_NE(passed.find("[shaders] block: superada la prueba, guardado en cache\n"), std::string::npos) << passed;
    // Passing probation deletes the program the pair replaced.
    EXPECT_EQ(glIsProgram(before.program), GL_FALSE);
    GLint linked = GL_FALSE;
    glGetProgramiv(block_.program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    EXPECT_EQ(block_.aux3, -1);
    // Every other location the refresh callback fills is still found in the new program.
    for (GLint location : {block_.position, block_.normal, block_.uv, block_.matrix, block_.sampler, block_.aux1,
                           block_.aux2, block_.aux4, block_.camera, block_.timer}) {
        EXPECT_GE(location, 0);
    }
    // The pair that passed is cached for the next start-up.
    EXPECT_EQ(read_file(cache_dir_ + "/block_vertex.glsl"), vertex);
    EXPECT_EQ(read_file(cache_dir_ + "/block_fragment.glsl"), fragment_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BlockHotReload, APairThatSlowsAFrameOnProbationGivesThePreviousProgramBackAndIsNeverCached) {
    const ShaderAttribs before = block_;
    // Only a comment line differs, so the pair builds; its slowness comes from the sleep below,
    // not from the source.
    const std::string fragment = replace(fragment_, "void main() {", "void main() {\n    // slow\n");
    serve("2", vertex_, fragment);
    quiet(shader_reload_poll_once);
    std::string errors;
    poll(&errors);
    ASSERT_NE(block_.program, before.program);
    // Kept so the test can check that this program is deleted once it fails.
    const GLuint on_probation = block_.program;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first frame with it took too long
    poll(&errors);
    EXPECT_NE(errors.find("[shaders] block: demasiado lento, se mantiene el anterior\n"), std::string::npos) << errors;
    EXPECT_EQ(block_.program, before.program);
    // The whole ShaderAttribs, locations included, is restored byte for byte, not just the program
    // name.
    EXPECT_EQ(std::memcmp(&block_, &before, sizeof before), 0);
    // The rejected program is deleted rather than kept beside the running one.
    EXPECT_EQ(glIsProgram(on_probation), GL_FALSE);
    EXPECT_EQ(read_file(cache_dir_ + "/block_fragment.glsl"), fragment_);
    // Only the two version 1 files stay in the cache folder; the failed pair leaves no file of its
    // own behind.
    EXPECT_EQ(folder_entries(cache_dir_), (std::vector<std::string>{"block_fragment.glsl", "block_vertex.glsl"}));
    ShaderReloadEntry after;
    ASSERT_TRUE(shader_reload_entry(0, &after));
    EXPECT_STREQ(after.version, "2");  // not fetched again until the version changes
}

// A pair just swapped in first draws a centred part of the window, its side
// doubling each frame, and a trial frame slower than the frame rule puts it
// back at once: its whole first frame could have taken sixteen times as long.
TEST_F(BlockReloadOnTheClock, ANewPairDrawsAGrowingPartOfTheWindowFirstAndASlowPartPutsItBack) {
    const ShaderAttribs before = block_;
    serve("2", vertex_, replace(fragment_, "void main() {", "void main() {\n    // two\n"));
    quiet(shader_reload_poll_once);
    std::string errors;
    // With no pair on probation, the whole window is drawn: side 1.
    EXPECT_EQ(shader_reload_frame_side(), 1.0f);
    poll(&errors);
    ASSERT_NE(block_.program, before.program);
    std::vector<float> sides;
    for (int frame = 0; frame < 5; frame++) {
        sides.push_back(shader_reload_frame_side());
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        poll(&errors);
    }
    // The side starts at 1/16 and doubles each frame, so it reaches the whole window on the fifth
    // frame: 1/16, 1/8, 1/4, 1/2, 1.
    EXPECT_EQ(sides, (std::vector<float>{1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f}));
    // Frames of 16 ms stay within every limit, so the pair is not rejected while its side grows.
    EXPECT_EQ(errors.find("demasiado lento"), std::string::npos) << errors;

    // The next pair's first part takes 150 ms: under the 250 ms a whole
    // first frame may take, over the 100 ms a part may.
    const GLuint passing = block_.program;
    // The second pair must pass its probation, within 20 seconds, before the third is offered, so
    // that `passing` is the program to fall back to.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (poll(&errors).find("superada la prueba") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << errors;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    serve("3", vertex_, replace(fragment_, "void main() {", "void main() {\n    // three\n"));
    quiet(shader_reload_poll_once);
    poll(&errors);
    ASSERT_NE(block_.program, passing);
    // The third pair starts again from the smallest part, so the 150 ms sleep falls on its first
    // frame, drawn with a side of 1/16.
    EXPECT_EQ(shader_reload_frame_side(), 1.0f / 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    poll(&errors);
    EXPECT_NE(errors.find("[shaders] block: demasiado lento, se mantiene el anterior\n"), std::string::npos) << errors;
    EXPECT_EQ(block_.program, passing);
    // Putting a pair back also returns the drawn part to the whole window.
    EXPECT_EQ(shader_reload_frame_side(), 1.0f);
}

TEST_F(BlockHotReload, AFragmentShaderWithASyntaxErrorKeepsTheRunningProgram) {
    const ShaderAttribs before = block_;
    // The missing semicolon after vec4(1.0) breaks the fragment source, and the render poll
    // reports this as a failed link.
    serve("2", vertex_, "#version 330 core\nout vec4 frag_color;\nvoid main() { frag_color = vec4(1.0) }\n");
    quiet(shader_reload_poll_once);

    std::string errors;
    const std::string log = poll(&errors);
    EXPECT_NE(errors.find("[shaders] fallo link, se mantiene el shader anterior\n"), std::string::npos) << errors;
    EXPECT_EQ(log.find("recargado en caliente"), std::string::npos);
    // Nothing in block_ changes: the running program and its locations stay as they were.
    EXPECT_EQ(std::memcmp(&block_, &before, sizeof before), 0);
    EXPECT_EQ(glIsProgram(before.program), GL_TRUE);
    // The broken pair must not win over the running sources at the next start-up.
    EXPECT_EQ(read_file(cache_dir_ + "/block_vertex.glsl"), vertex_);
    EXPECT_EQ(read_file(cache_dir_ + "/block_fragment.glsl"), fragment_);
    EXPECT_EQ(folder_entries(cache_dir_), (std::vector<std::string>{"block_fragment.glsl", "block_vertex.glsl"}));
    ShaderReloadEntry after;
    ASSERT_TRUE(shader_reload_entry(0, &after));
    EXPECT_STREQ(after.version, "2");  // not retried until the version changes again
    // pending 0: the broken pair is not kept waiting for a later swap.
    EXPECT_EQ(after.pending, 0);
}

// Each start begins with an empty registry and the cache folder the last run
// left; the server offers version 1 of the block pair from the first pass on.
TEST_F(HotReloadGl, TheFirstPassCachesAPairStartUpRunsOnlyOnceItBuiltAndNeverSwapsItIn) {
    const std::string vertex = local_source("shaders/block_vertex.glsl");
    const std::string fragment = local_source("shaders/block_fragment.glsl");
    const GLuint running = make_program(make_shader(GL_VERTEX_SHADER, vertex.c_str()),
                                        make_shader(GL_FRAGMENT_SHADER, fragment.c_str()));
    struct Case {
        const char* name;
        std::string served_fragment;
        bool builds;
    } cases[] = {
        {"a pair that builds", fragment, true},
        {"a pair that does not link", "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0) }\n", false},
    };
    // Each case starts from a freshly emptied cache folder, so files cached by the first case
    // cannot affect the second.
    for (const Case& c : cases) {
        fs::remove_all(cache_dir_);
        fs::create_directory(cache_dir_);
        server_.respond_to("/shaders/manifest.json", 200, R"({"block": {"version": "1"}})");
        server_.respond_to("/shaders/block_vertex.glsl", 200, vertex);
        server_.respond_to("/shaders/block_fragment.glsl", 200, c.served_fragment);
        // Three start-ups in a row share the cache folder. Each reset empties the registry, as a
        // new start would, and the running program is then registered again.
        for (int start = 1; start <= 3; start++) {
            shader_reload_reset();
            shader_reload_set_cache_dir(cache_dir_.c_str());
            GLuint slot = running;
            // No refresh callback or context is given: only the slot's value is checked here.
            shader_register("block", "shaders/block_vertex.glsl", "shaders/block_fragment.glsl", &slot, nullptr,
                            nullptr);
            // The manifest serves version 1 from the first pass on, so every start's poller
            // fetches the pair and its render poll builds it.
            quiet(shader_reload_poll_once);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            shader_reload_poll();
            const std::string errors = testing::internal::GetCapturedStderr();
            const std::string log = testing::internal::GetCapturedStdout();

            // Start-up never swaps the served pair in: it is either the running pair itself or one
            // that does not link.
            EXPECT_EQ(slot, running) << c.name << " start " << start;
            // The pair that builds logs its initial caching on every start, the second and third
            // included; the failing pair never does.
            EXPECT_EQ(log.find("[shaders] block: version inicial cacheada\n") != std::string::npos, c.builds)
                << c.name << " start " << start << log;
            EXPECT_EQ(errors.find("[shaders] fallo link, se mantiene el shader anterior\n") != std::string::npos,
                      !c.builds)
                << c.name << " start " << start << errors;
            const std::vector<std::string> expected =
                c.builds ? std::vector<std::string>{"block_fragment.glsl", "block_vertex.glsl"}
                         : std::vector<std::string>{};
            // A pair that fails to link never reaches the cache folder, which stays empty across
            // all three starts.
            EXPECT_EQ(folder_entries(cache_dir_), expected) << c.name << " start " << start;
        }
        if (c.builds) EXPECT_EQ(read_file(cache_dir_ + "/block_fragment.glsl"), fragment);
    }
    // The running program survives all six starts, and the test deletes it itself.
    EXPECT_EQ(glIsProgram(running), GL_TRUE);
    glDeleteProgram(running);
}

// A pair other than the one start-up runs, offered from the first pass on, is
// tried like any later pair: swapped in on probation, and cached only once it
// passed.
TEST_F(HotReloadGl, AFirstPassPairOtherThanTheRunningOneIsCachedOnlyAfterItsProbation) {
    const std::string vertex = local_source("shaders/block_vertex.glsl");
    const std::string fragment = local_source("shaders/block_fragment.glsl");
    const GLuint running = make_program(make_shader(GL_VERTEX_SHADER, vertex.c_str()),
                                        make_shader(GL_FRAGMENT_SHADER, fragment.c_str()));
    GLuint slot = running;
    shader_register("block", "shaders/block_vertex.glsl", "shaders/block_fragment.glsl", &slot, nullptr, nullptr);
    server_.respond_to("/shaders/manifest.json", 200, R"({"block": {"version": "1"}})");
    server_.respond_to("/shaders/block_vertex.glsl", 200, vertex);
    // Only a comment line is added, so the pair builds but differs from the running one.
    server_.respond_to("/shaders/block_fragment.glsl", 200, replace(fragment, "void main() {", "void main() {\n    // other\n"));
    quiet(shader_reload_poll_once);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The frame clock resumes just before the poll that swaps the pair in, so the 300 ms sleep
    // that follows is judged as the pair's first frame.
    shader_reload_frames_resume();
    shader_reload_poll();
    // After the first poll, the slot holds the pair on probation.
    const GLuint on_probation = slot;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its first frame took too long
    shader_reload_poll();
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[shaders] recargado en caliente OK\n"), std::string::npos) << log;
    // A pair that differs from the running one is not logged as the initial version, even on the
    // first pass.
    EXPECT_EQ(log.find("version inicial cacheada"), std::string::npos) << log;
    EXPECT_NE(on_probation, running);
    EXPECT_NE(errors.find("[shaders] block: demasiado lento, se mantiene el anterior\n"), std::string::npos) << errors;
    EXPECT_EQ(slot, running);
    EXPECT_EQ(glIsProgram(on_probation), GL_FALSE);
    // Neither the running pair nor the rejected one is cached.
    EXPECT_EQ(folder_entries(cache_dir_), std::vector<std::string>{});
    glDeleteProgram(running);
}

// Start-up built the block program from a cached pair: the game's first
// frames judge it as they judge a swapped-in pair.
TEST_F(HotReloadOnTheClock, ACachedPairThatSlowsTheFirstFramesIsDeletedForTheLocalOne) {
    const std::string vertex = local_source("shaders/block_vertex.glsl");
    const std::string cached_fragment =
        replace(local_source("shaders/block_fragment.glsl"), "void main() {", "void main() {\n    // cached\n");
    // The kept case polls every 16 ms for 3.3 s, just over its 3 s, and ignores frames; the other
    // case runs a single 300 ms frame.
    struct Case {
        const char* name;
        int frame_ms;
        int frames;
        bool kept;
    } cases[] = {
        {"frames at their pace for 3 s", 16, 0, true},
        {"a first frame of 300 ms", 300, 1, false},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty registry and a freshly written cache pair, because the
        // slow case expects the cached files to be deleted.
        shader_reload_reset();
        shader_reload_set_cache_dir(cache_dir_.c_str());
        write_file(cache_dir_ + "/block_vertex.glsl", vertex);
        write_file(cache_dir_ + "/block_fragment.glsl", cached_fragment);
        ShaderAttribs block = {};
        // Built from the cached fragment as start-up would build it, then registered with its
        // refresh callback so that a fall-back can refill block.
        refresh_block_attrib(make_program(make_shader(GL_VERTEX_SHADER, vertex.c_str()),
                                          make_shader(GL_FRAGMENT_SHADER, cached_fragment.c_str())),
                             &block);
        const GLuint from_cache = block.program;
        shader_register("block", "shaders/block_vertex.glsl", "shaders/block_fragment.glsl", &block.program,
                        refresh_block_attrib, &block);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the front end's screens are no game frames
        shader_reload_frames_resume();
        const auto start = std::chrono::steady_clock::now();
        // The kept case loops on elapsed time, the other on its frame count.
        for (int frame = 0; c.kept ? std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3300)
                                   : frame < c.frames;
             frame++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.frame_ms));
            shader_reload_poll();
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        const bool deleted = errors.find("[shaders] block: la copia en cache es demasiado lenta, borrada; se usa la local\n") !=
                             std::string::npos;
        EXPECT_EQ(deleted, !c.kept) << c.name << errors;
        // In the slow case the program is replaced by another one, which must still link and have
        // a camera location.
        EXPECT_EQ(block.program == from_cache, c.kept) << c.name;
        EXPECT_EQ(glIsProgram(from_cache), c.kept ? GL_TRUE : GL_FALSE) << c.name;
        const std::vector<std::string> expected =
            c.kept ? std::vector<std::string>{"block_fragment.glsl", "block_vertex.glsl"} : std::vector<std::string>{};
        EXPECT_EQ(folder_entries(cache_dir_), expected) << c.name;
        GLint linked = GL_FALSE;
        glGetProgramiv(block.program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << c.name;
        EXPECT_GE(block.camera, 0) << c.name;
        // Each case deletes whichever program ended up in block.
        glDeleteProgram(block.program);
    }
}

namespace {

// A 2x2 texture registered as "textures/font.png", version 1 already recorded.
class FontHotReload : public HotReloadGl {
protected:
    void SetUp() override {
        HotReloadGl::SetUp();
        // Four RGBA texels: (1,2,3) and (4,5,6) on the first row, (7,8,9) and (10,11,12) on the
        // second.
        const unsigned char pixels[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
        glGenTextures(1, &font_);
        glBindTexture(GL_TEXTURE_2D, font_);
        // Rows are 2 × 4 = 8 bytes, so an alignment of 4 adds no padding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The bytes as uploaded, compared later to show that a failed reload left them alone.
        original_ = read_level0(font_);
        texture_register("textures/font.png", &font_);
        serve("1", png(2, 2));
        // Only the poller pass runs here, recording version 1 without the render poll uploading
        // it, so font_ keeps the 2x2 image.
        quiet(texture_reload_poll_once);
    }
    void TearDown() override {
        glDeleteTextures(1, &font_);
        HotReloadGl::TearDown();
    }
    void serve(const char* version, const std::string& image) {
        // The texture manifest is a list of file and version entries, unlike the shader manifest,
        // which is keyed by name.
        server_.respond_to("/textures/manifest.json", 200,
                           std::string(R"([{"file": "font.png", "version": ")") + version + "\"}]");
        server_.respond_to("/textures/font.png", 200, image);
    }

    GLuint font_ = 0;
    Level0 original_;
};

}  // namespace

TEST_F(FontHotReload, AnImageOfAnotherSizeKeepsTheNameAndTakesItsOwnSize) {
    serve("2", png(3, 5));
    // Version 2 makes the poller fetch the 3x5 image; the render poll below uploads it.
    quiet(texture_reload_poll_once);
    // Whatever the active unit holds, and its unpack alignment, stay as they were.
    GLuint other = 0;
    glGenTextures(1, &other);
    // Another texture on unit 2 and an unpack alignment of 1 are set so that the checks below can
    // show the reload leaves both as they were.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, other);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    testing::internal::CaptureStdout();
    texture_reload_poll();
    const std::string log = testing::internal::GetCapturedStdout();

    GLint bound = 0;
    GLint alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    EXPECT_EQ(alignment, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &other);

    // The log names the cached file's path and the new size.
    EXPECT_NE(log.find("[textures] " + cache_dir_ + "/font.png recargada en OpenGL (3x5)\n"), std::string::npos) << log;
    const Level0 level = read_level0(font_);
    ASSERT_EQ(level.width, 3);
    ASSERT_EQ(level.height, 5);
    // Rows are flipped as at start-up: the file's last row comes first.
    EXPECT_EQ(level.pixels[0 * 4 + 1], 4);
    // Index (4 × 3 + 2) × 4 is texel 2 of GL row 4, which comes from file row 0, so its red is 2
    // and its green 0. Texel 0 of GL row 0 comes from file row 4, hence the green of 4 above.
    EXPECT_EQ(level.pixels[(4 * 3 + 2) * 4 + 0], 2);
    EXPECT_EQ(level.pixels[(4 * 3 + 2) * 4 + 1], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FontHotReload, ACorruptPngLogsTheDecoderErrorOnceAndKeepsTheOldImage) {
    // The bytes begin like a PNG signature but hold no image, so the decode fails.
    serve("2", "\x89PNG but not really");
    quiet(texture_reload_poll_once);

    testing::internal::CaptureStderr();
    texture_reload_poll();
    texture_reload_poll();  // the failed decode is not retried
    const std::string errors = testing::internal::GetCapturedStderr();

    const std::string line = "[textures] lodepng error ";
    const std::string tail = " al recargar " + cache_dir_ + "/font.png\n";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    EXPECT_NE(errors.find(tail), std::string::npos) << errors;
    // The first and last matches being at the same position means the error was logged exactly
    // once.
    EXPECT_EQ(errors.find(line), errors.rfind(line)) << errors;
    const Level0 level = read_level0(font_);
    EXPECT_EQ(level.width, 2);
    EXPECT_EQ(level.height, 2);
    // The texture keeps its original 2x2 bytes.
    EXPECT_EQ(level.pixels, original_.pixels);
}

TEST_F(FontHotReload, AnImageTooLargeForATextureIsRefusedBeforeDecoding) {
    serve("2", zero_png(30000, 30000));  // 3.6 GB once decoded
    quiet(texture_reload_poll_once);

    // Peak resident memory is compared before and after the render poll.
    const long peak_before = peak_resident_kb();
    testing::internal::CaptureStderr();
    texture_reload_poll();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_NE(errors.find("[textures] " + cache_dir_ +
                          "/font.png demasiado grande (30000x30000), se mantiene la imagen anterior\n"),
              std::string::npos)
        << errors;
    // Growth under 64 MiB (64 × 1024 kB) shows the image was never decoded into the 3.6 GB it
    // would need.
    EXPECT_LT(peak_resident_kb() - peak_before, 64 * 1024);
    const Level0 level = read_level0(font_);
    EXPECT_EQ(level.width, 2);
    EXPECT_EQ(level.pixels, original_.pixels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Whichever registered texture is the sky's: the horizon colour is read back
// again as soon as the render thread has uploaded a new image into it.
TEST_F(FontHotReload, TheSkyHorizonColourFollowsAReloadedImageAtOnce) {
    // Before the reload, the colour comes from the original 2x2 image: red 1, blue 3.
    const Color before = sky_horizon_color(font_, 0.25f);
    EXPECT_EQ(before.r, 1);
    EXPECT_EQ(before.b, 3);
    serve("2", png(4, 3));
    quiet(texture_reload_poll_once);
    const unsigned reloads = texture_reload_count();
    quiet(texture_reload_poll);
    // The upload is counted as exactly one reload.
    EXPECT_EQ(texture_reload_count(), reloads + 1);
    // The file's last row is the bottom one: pixel (1, 2) is (1, 2, 102).
    const Color after = sky_horizon_color(font_, 0.375f);
    EXPECT_EQ(after.r, 1);
    EXPECT_EQ(after.g, 2);
    EXPECT_EQ(after.b, 102);
    sky_release();
}
