/*
 * Drives the model loader against a local HTTP server that serves the generated character files,
 * the way screens call it once a frame. Each test points the loader at its own server answering
 * 200 with the first character, starts a fresh loader, and makes keys unique to the process.
 * TearDown unloads every slot and deletes each cache file those keys made. The tests cover the
 * download and its log lines, answers from the cache and from loaded slots, the slot count, failed
 * downloads and files that are not models, light scaling when drawing, background downloads and
 * cancelling them, size limits, and prefetching.
 */
#include "../unit/http_test_server.h"
#include "../unit/stalling_http_server.h"
#include "../unit/test_files.h"
#include "camera.h"
#include "content.h"
#include "game_state.h"
#include "model_loader.h"

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <raylib.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Asks the loader until the model's download is over, as a screen does once a frame.
int load_waiting(const char* key) {
    // Polls at most 2000 times with 5 ms sleeps, about ten seconds in all, and returns the last
    // answer. If the download is still running when the bound runs out, that answer can still be
    // MODEL_DOWNLOADING.
    int slot = model_loader_load_player_model(key);
    for (int frames = 0; slot == MODEL_DOWNLOADING && frames < 2000; frames++) {
        usleep(5000);
        slot = model_loader_load_player_model(key);
    }
    return slot;
}

// True whenever stat succeeds, so a directory of that name would also count.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Serves a generated character model; keys are unique to this process and
// every cache file a test makes is removed again.
class ModelLoader : public testing::Test {
protected:
    // Both characters are read once for the whole suite and shared by every test. An empty read
    // aborts the suite's setup, so no test compares against an empty body.
    static void SetUpTestSuite() {
        const std::string generated = QUILLMERE_GENERATED_MODELS;
        remy_ = read_file(generated + "/models/remy_full.glb");
        kachujin_ = read_file(generated + "/models/kachujin_full.glb");
        ASSERT_FALSE(remy_.empty());
        ASSERT_FALSE(kachujin_.empty());
    }
    void SetUp() override {
        // The base URL is set before model_loader_init, and the server's default answer is the
        // first character with status 200.
        content_set_base_url(server_.url().c_str());
        server_.respond(200, remy_);
        model_loader_init();
    }
    void TearDown() override {
        // Slots are unloaded before their cache files are deleted. The base URL goes back to the
        // fixed local address so that nothing left pointing at it reaches this fixture's server,
        // which is destroyed along with the fixture.
        model_loader_unload_all();
        for (const std::string& key : keys_) unlink(cache_path(key).c_str());
        content_set_base_url("http://127.0.0.1:8080");
    }
    // Adds a "test_" prefix and the process id, so name "a" in process 1234 becomes "test_1234_a".
    // Each key is recorded so TearDown can remove its cache file.
    std::string key(const std::string& name) {
        keys_.push_back("test_" + std::to_string(getpid()) + "_" + name);
        return keys_.back();
    }
    // The cache file for a key, for example MODEL_CACHE_DIR + "/test_1234_a.glb".
    static std::string cache_path(const std::string& k) { return std::string(MODEL_CACHE_DIR) + "/" + k + ".glb"; }

    HttpTestServer server_;
    std::vector<std::string> keys_;
    static inline std::string remy_, kachujin_;
};

}  // namespace

// The first load must take slot 0 and log both the download, as URL -> cache path, and the load.
// The request line must start with the GET of /world/models/<key>.glb. The cached bytes must equal
// the served ones.
TEST_F(ModelLoader, DownloadsOnceAndAnswersTheSameKeyFromItsSlot) {
    const std::string a = key("a");
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_waiting(a.c_str()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[model_loader] descargando " + server_.url("/world/models/" + a + ".glb") + " -> " +
                       cache_path(a)),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[model_loader] " + a + " cargado (meshes=1, materials="), std::string::npos) << out;
    EXPECT_EQ(server_.last_request().rfind("GET /world/models/" + a + ".glb ", 0), 0u);
    EXPECT_EQ(read_file(cache_path(a)), remy_);

    // Neither the disk nor the server is asked again.
    unlink(cache_path(a).c_str());
    // The cache file has been deleted and the server now fails. Slot 0 is still returned and no
    // file reappears, which shows the second answer comes from the loaded slot, not from disk or
    // the network.
    server_.respond(500, "down");
    EXPECT_EQ(load_waiting(a.c_str()), 0);
    EXPECT_FALSE(exists(cache_path(a)));
}

// MODEL_SLOT_COUNT distinct keys take slots 0, 1, … in order. One more key returns -1 and prints
// exactly one stderr line.
TEST_F(ModelLoader, FourSlotsThenNoRoom) {
    for (int i = 0; i < MODEL_SLOT_COUNT; i++) {
        EXPECT_EQ(load_waiting(key(std::to_string(i)).c_str()), i);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_waiting(key("fifth").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[model_loader] no hay slots libres\n");
}

// A 70-character key loads into slot 0, but asking with the same key again does not match that
// slot and takes slot 1.
TEST_F(ModelLoader, AnOverlongKeyIsNeverFoundAgain) {
    const std::string long_key = key(std::string(70, 'k'));
    EXPECT_EQ(load_waiting(long_key.c_str()), 0);
    EXPECT_EQ(load_waiting(long_key.c_str()), 1);
}

// The cache holds the second character while the server would send the first. The load still
// succeeds and the server records no request at all.
TEST_F(ModelLoader, ACachedModelWinsOverTheServers) {
    const std::string k = key("cached");
    {
        std::ofstream out(cache_path(k), std::ios::binary);
        out << kachujin_;
    }
    EXPECT_EQ(load_waiting(k.c_str()), 0);
    EXPECT_EQ(server_.last_request(), "");
}

// Three bad answers: 404 with HTML, 200 with HTML, and 201 with a real model. The last one shows a
// valid body is refused when the status is not 200. Each case must return -1 and log the failed
// URL, and leave neither the cache file nor its ".part" file behind.
TEST_F(ModelLoader, ErrorAnswersAndNonModelsAreNeverCached) {
    struct Case {
        int status;
        std::string body;
    } cases[] = {{404, "<html>not found</html>"}, {200, "<html>not a model</html>"}, {201, remy_}};
    for (const Case& c : cases) {
        const std::string k = key("bad" + std::to_string(c.status));
        server_.respond(c.status, c.body);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_waiting(k.c_str()), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[model_loader] fallo descarga " + server_.url("/world/models/" + k + ".glb")),
                  std::string::npos)
            << err;
        EXPECT_FALSE(exists(cache_path(k)));
        EXPECT_FALSE(exists(cache_path(k) + ".part"));
    }
}

// Because a cached file takes priority, the server is never asked. Loading the junk file fails
// with exactly the one LoadModel message.
TEST_F(ModelLoader, ACachedFileThatIsNotAModelFailsToLoad) {
    const std::string k = key("junk");
    {
        std::ofstream out(cache_path(k), std::ios::binary);
        out << "glTF but not really";
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_waiting(k.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[model_loader] LoadModel fallo para " + cache_path(k) + "\n");
}

// Light 0.25 must give a quarter of the full brightness within 1%, and light 0 must give pure
// black. Light 3 must give exactly the picture of light 1, so levels above 1 draw no brighter.
TEST_F(ModelLoader, TheLightLevelScalesADrawnCharactersColours) {
    const std::string k = key("lit");
    testing::internal::CaptureStdout();
    ASSERT_EQ(load_waiting(k.c_str()), 0);
    testing::internal::GetCapturedStdout();
    Camera3D camera = perspective_camera(Vector3{0.0f, 1.0f, 4.0f}, Vector3{0.0f, 1.0f, 0.0f}, 45.0f);
    // Sum of the colour channels over the window, the model drawn over black.
    auto brightness = [&](float light) {
        // Pixels are read before EndDrawing, because after the buffer swap the back buffer's
        // contents are undefined.
        BeginDrawing();
        ClearBackground(BLACK);
        BeginMode3D(camera);
        model_loader_render_player(k.c_str(), 0.0f, 0.0f, 0.0f, 30.0f, light);
        EndMode3D();
        const int w = GetRenderWidth(), h = GetRenderHeight();
        std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4));
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EndDrawing();
        long total = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) total += pixels[i] + pixels[i + 1] + pixels[i + 2];
        return static_cast<double>(total);
    };
    const double full = brightness(1.0f);
    // Requiring a large total keeps the ratio checks from dividing tiny or zero sums.
    ASSERT_GT(full, 100000.0);
    EXPECT_NEAR(brightness(0.25f) / full, 0.25, 0.01);
    EXPECT_EQ(brightness(0.0f), 0.0);
    EXPECT_EQ(brightness(3.0f), full);
}

// The loader's models skip the white texel raylib's materials sample, and
// still look exactly as raylib's own material draws them.
TEST_F(ModelLoader, ADrawnCharacterLooksAsRaylibsDefaultMaterialDrawsIt) {
    // Compares the loader's drawing at light 0.6 with raylib's DrawModelEx tinted 153 grey, since
    // 0.6 × 255 = 153. Both pictures must match byte for byte.
    const std::string k = key("look");
    testing::internal::CaptureStdout();
    ASSERT_EQ(load_waiting(k.c_str()), 0);
    testing::internal::GetCapturedStdout();
    Model plain = LoadModel(cache_path(k).c_str());
    ASSERT_GT(plain.meshCount, 0);
    const Camera3D camera = perspective_camera(Vector3{1.5f, 1.4f, 3.0f}, Vector3{0.0f, 0.9f, 0.0f}, 45.0f);
    auto picture = [&](bool through_the_loader) {
        BeginDrawing();
        ClearBackground(BLACK);
        BeginMode3D(camera);
        if (through_the_loader) {
            model_loader_render_player(k.c_str(), 0.0f, 0.0f, 0.0f, 30.0f, 0.6f);
        } else {
            DrawModelEx(plain, Vector3{}, Vector3{0.0f, 1.0f, 0.0f}, 30.0f, Vector3{1.0f, 1.0f, 1.0f},
                        Color{153, 153, 153, 255});
        }
        EndMode3D();
        const int w = GetRenderWidth(), h = GetRenderHeight();
        std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4));
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EndDrawing();
        return pixels;
    };
    const std::vector<unsigned char> loaded = picture(true);
    // More than 10000 non-zero bytes must be drawn, so the equality below never compares two empty
    // pictures.
    EXPECT_GT(std::count_if(loaded.begin(), loaded.end(), [](unsigned char c) { return c != 0; }), 10000);
    EXPECT_TRUE(loaded == picture(false));
    UnloadModel(plain);
}

// The stalling server holds the connection open. The first call must return MODEL_DOWNLOADING at
// once. wait_until_stalled confirms the request really arrived. A second call must not start a new
// download, and both calls must finish within 500 ms. Cancelling must also return within 500 ms
// and leave neither the cache file nor its ".part" file.
TEST_F(ModelLoader, ADownloadRunsInTheBackgroundAndIsAbandonedAtOnce) {
    StallingServer stalling("{}");
    content_set_base_url(stalling.url().c_str());
    const std::string k = key("held");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(model_loader_load_player_model(k.c_str()), MODEL_DOWNLOADING);
    ASSERT_TRUE(stalling.wait_until_stalled());
    EXPECT_EQ(model_loader_load_player_model(k.c_str()), MODEL_DOWNLOADING);  // asked again, not started again
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    const auto cancelled = std::chrono::steady_clock::now();
    model_loader_cancel_downloads();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::milliseconds(500));
    EXPECT_FALSE(exists(cache_path(k)));
    EXPECT_FALSE(exists(cache_path(k) + ".part"));
}

TEST_F(ModelLoader, AModelOverItsLimitsIsRefusedWithWhatItPassed) {
    const std::string k = key("crowded");
    // A minimal glTF JSON written straight into the cache, so the loader reads it without
    // downloading.
    std::string nodes = R"({"asset": {"version": "2.0"}, "nodes": [{})";
    // The prefix already holds the first empty node, so 1 + 4999 gives 5000 nodes, over the logged
    // limit of 4096.
    for (int i = 1; i < 5000; i++) nodes += ",{}";
    std::ofstream(cache_path(k)) << nodes << "]}";
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_waiting(k.c_str()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[model_loader] " + k + ".glb rechazado, nodos: 5000 > 4096\n"), std::string::npos) << err;

    // The generated characters keep well within them.
    const std::string fine = key("fine");
    ASSERT_EQ(load_waiting(fine.c_str()), 0);
    // A real character must be countable and must pass every limit, since model_limit_exceeded
    // returns an empty string, and it must report a positive vertex count.
    ModelCounts counts = {};
    ASSERT_TRUE(model_file_counts(cache_path(fine).c_str(), &counts));
    EXPECT_EQ(model_limit_exceeded(counts), "");
    EXPECT_GT(counts.vertices, 0);
}

// Two prefetches of the same key must fetch it only once. The test then waits up to 2000 × 5 ms
// for the cache file, which must hold the served bytes.
TEST_F(ModelLoader, APrefetchedModelIsOnDiskForItsLoadAndIsFetchedOnce) {
    const std::string a = key("prefetched");
    model_loader_prefetch(a.c_str());
    model_loader_prefetch(a.c_str());  // on its way: not started again
    for (int waits = 0; !exists(cache_path(a)) && waits < 2000; waits++) usleep(5000);
    ASSERT_EQ(read_file(cache_path(a)), remy_);
    // The load takes the file the prefetch brought; the server is not asked again.
    server_.respond(500, "down");
    // With the server now failing, the load still takes slot 0 from the prefetched file.
    EXPECT_EQ(load_waiting(a.c_str()), 0);
    // Loaded or cached, nothing more is fetched.
    model_loader_prefetch(a.c_str());
    // A prefetch after loading reports a progress total of 0, which means no new fetch started.
    EXPECT_EQ(model_loader_progress(a.c_str()).total, 0);
}
