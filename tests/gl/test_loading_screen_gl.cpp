#include "../unit/http_test_server.h"
#include "../unit/test_files.h"
#include "content.h"
#include "loading_screen.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <raylib.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string jpeg_bytes(Color colour) {
    const std::string path = "/tmp/quillmere_test_screen_" + std::to_string(getpid()) + ".jpg";
    Image image = GenImageColor(16, 8, colour);
    ExportImage(image, path.c_str());
    UnloadImage(image);
    std::string bytes = read_file(path);
    unlink(path.c_str());
    return bytes;
}

class LoadingScreens : public testing::Test {
protected:
    void SetUp() override {
        loading_screens_reset();
        content_set_base_url(server_.url().c_str());
        server_.respond(404, "");
    }
    void TearDown() override {
        loading_screens_reset();
        content_set_base_url("http://127.0.0.1:8080");
    }
    int polls_until_done() {
        int polls = 0;
        testing::internal::CaptureStdout();
        for (;;) {
            loading_screens_poll();
            polls++;
            if (testing::internal::GetCapturedStdout().find("descarga completa") != std::string::npos || polls > 50) {
                break;
            }
            testing::internal::CaptureStdout();
        }
        return polls;
    }
    HttpTestServer server_;
};

}  // namespace

TEST_F(LoadingScreens, OneTransferPerPollAndNScreensTakeNPlusTwoPolls) {
    const std::string jpeg = jpeg_bytes(RED);
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"id": 1, "filename": "a.jpg", "phase": 1},
                                       {"filename": "b.jpg", "phase": 1, "md5": "x"},
                                       {"filename": "c.jpg", "phase": 2}]})");
    server_.respond_to("/api/loading_screens/a.jpg", 200, jpeg);
    server_.respond_to("/api/loading_screens/b.jpg", 200, jpeg);
    server_.respond_to("/api/loading_screens/c.jpg", 200, jpeg);
    loading_screens_init();

    loading_screens_poll();
    EXPECT_EQ(server_.request_lines().size(), 1u);  // only the manifest
    EXPECT_EQ(loading_screens_ready(1), 0);
    loading_screens_poll();
    EXPECT_EQ(server_.request_lines().size(), 2u);
    EXPECT_EQ(loading_screens_ready(1), 1);
    EXPECT_EQ(loading_screens_ready(2), 0);  // phase 2 never counts for phase 1
    loading_screens_poll();
    loading_screens_poll();
    EXPECT_EQ(loading_screens_count(1), 2);
    EXPECT_EQ(loading_screens_ready(2), 1);
    testing::internal::CaptureStdout();
    loading_screens_poll();  // the fifth poll ends it
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[loading_screens] descarga completa\n");
    loading_screens_poll();
    EXPECT_EQ(server_.request_lines().size(), 4u);

    LoadingScreen entries[4];
    ASSERT_EQ(loading_screens_entries(entries, 4), 3);
    EXPECT_EQ(loading_screens_get(1, 1), entries[1].texture_id);
    EXPECT_EQ(loading_screens_get(1, 0), entries[0].texture_id);
    std::set<unsigned> picked;
    for (int i = 0; i < 50; i++) picked.insert(loading_screens_get(1, static_cast<unsigned>(-1)));
    EXPECT_EQ(picked, (std::set<unsigned>{entries[0].texture_id, entries[1].texture_id}));
    EXPECT_EQ(loading_screens_get(3, static_cast<unsigned>(-1)), 0u);
    EXPECT_FLOAT_EQ(loading_screens_progress(2), 1.0f);
    EXPECT_FLOAT_EQ(loading_screens_progress(7), 0.0f);
}

TEST_F(LoadingScreens, AFailedManifestEndsDownloading) {
    loading_screens_init();
    testing::internal::CaptureStderr();
    loading_screens_poll();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[loading_screens] FALLÓ manifest desde " + server_.url("/api/loading_screens/manifest") + "\n");
    loading_screens_poll();
    EXPECT_EQ(server_.request_lines().size(), 1u);
}

TEST_F(LoadingScreens, FailedImagesAreSkippedForGood) {
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "gone.jpg", "phase": 1}, {"filename": "bad.jpg", "phase": 1}]})");
    server_.respond_to("/api/loading_screens/bad.jpg", 200, "not a jpeg");
    loading_screens_init();
    testing::internal::CaptureStderr();
    EXPECT_EQ(polls_until_done(), 4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FAIL descarga\n"), std::string::npos) << err;
    EXPECT_NE(err.find("FAIL LoadImageFromMemory\n"), std::string::npos) << err;
    EXPECT_EQ(loading_screens_ready(1), 0);
}

TEST_F(LoadingScreens, FileNamesAreUnescapedAndSentAsOnePathSegment) {
    server_.respond_to("/api/loading_screens/manifest", 200,
                       R"({"screens": [{"filename": "say \"hi\" ?/x.jpg", "phase": 1}]})");
    loading_screens_init();
    testing::internal::CaptureStderr();
    polls_until_done();
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> requests = server_.request_lines();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "GET /api/loading_screens/say%20%22hi%22%20%3F%2Fx.jpg");
}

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
        if (c.count > 0 && loading_screens_entries(entries, LOADING_SCREEN_CAPACITY) > 0) {
            EXPECT_STREQ(entries[0].filename, c.first_name) << c.manifest;
            EXPECT_EQ(entries[0].phase, c.first_phase) << c.manifest;
        }
    }
    EXPECT_EQ(loading_screens_parse_manifest(R"({"other": []})"), -1);
    loading_screens_reset();
}
