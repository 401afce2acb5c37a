/*
 * Tests ManifestPoller against a local HttpTestServer. SetUp points the content base URL at that
 * server and TearDown restores the saved URL. The probe kinds' reader and other-work callbacks
 * record into g_seen, which the poller thread fills while the test thread reads it. The tests
 * cover single fetches on the test thread, a started thread woken early, and the environment
 * setting that shortens the 30-second period.
 */
#include "manifest_poller.h"

#include "base.h"
#include "content.h"
#include "http_test_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// What the probe kind's reader and other work were handed.
struct Seen {
    // The mutex guards both vectors, which the poller thread appends to while the test thread
    // reads them.
    std::mutex mutex;
    std::vector<std::string> manifests;
    std::vector<bool> first_passes;
    // Atomic so that wait_for can poll it without taking the mutex.
    std::atomic<int> other_work{0};
};
Seen g_seen;

void record_manifest(const char* manifest, bool first_pass) {
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    g_seen.manifests.push_back(manifest);
    g_seen.first_passes.push_back(first_pass);
}

void record_other_work() { g_seen.other_work++; }

// The name, the manifest path, the 30-second period, the line written to standard error on a
// failed download, the manifest reader, and the other work. QUIET_KIND has no failure line and no
// other work.
constexpr ManifestKind LOGGING_KIND = {"probe", "/probe/manifest.json", seconds(30),
                                       "[probe] no se pudo descargar manifest\n", record_manifest, record_other_work};
constexpr ManifestKind QUIET_KIND = {"probe", "/probe/manifest.json", seconds(30), nullptr, record_manifest, nullptr};

// Counts only exact GET request lines for the manifest path, so other requests do not count.
size_t manifest_requests(HttpTestServer& server) {
    const std::vector<std::string> lines = server.request_lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), "GET /probe/manifest.json"));
}

template <typename Condition>
bool wait_for(Condition condition) {
    // Polls every 5 ms for up to ten seconds and returns false on timeout, so a broken poller
    // fails an ASSERT instead of hanging the run.
    const auto deadline = steady_clock::now() + seconds(10);
    while (!condition()) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

class ManifestPollerTest : public testing::Test {
protected:
    void SetUp() override {
        saved_base_url_ = content_base_url();
        content_set_base_url(server_.url().c_str());
        forget_what_was_seen();
    }
    void TearDown() override {
        // Unset so that later tests start with the unshortened period.
        unsetenv("QUILLMERE_TEST_POLL_SECONDS");
        content_set_base_url(saved_base_url_.c_str());
    }
    static void forget_what_was_seen() {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        g_seen.manifests.clear();
        g_seen.first_passes.clear();
        g_seen.other_work = 0;
    }
    // One fetch on this thread and what it wrote to standard error.
    static std::string fetch(ManifestPoller& poller) {
        testing::internal::CaptureStderr();
        manifest_poller_fetch(poller);
        return testing::internal::GetCapturedStderr();
    }

    HttpTestServer server_;
    std::string saved_base_url_;
};

}  // namespace

// A 503 response and an empty 200 body both count as failures: the reader is never called and only
// the kind's failure line is written. "one" is read as the first pass and "two" is not; after
// manifest_poller_reset, "two" is a first pass again.
TEST_F(ManifestPollerTest, OnlyManifestsThatArriveAreReadAndTheFirstOfThemIsTheFirstPass) {
    struct Case {
        const ManifestKind& kind;
        const char* failure_line;  // "" when the kind stays silent
    } cases[] = {{LOGGING_KIND, "[probe] no se pudo descargar manifest\n"}, {QUIET_KIND, ""}};
    for (const Case& c : cases) {
        forget_what_was_seen();
        ManifestPoller poller{c.kind};
        server_.respond_to("/probe/manifest.json", 503, "busy");
        EXPECT_EQ(fetch(poller), c.failure_line);
        server_.respond_to("/probe/manifest.json", 200, "");  // no body: a failure too
        EXPECT_EQ(fetch(poller), c.failure_line);
        server_.respond_to("/probe/manifest.json", 200, "one");
        EXPECT_EQ(fetch(poller), "");
        server_.respond_to("/probe/manifest.json", 200, "two");
        fetch(poller);
        manifest_poller_reset(poller);
        fetch(poller);

        std::lock_guard<std::mutex> lock(g_seen.mutex);
        EXPECT_EQ(g_seen.manifests, (std::vector<std::string>{"one", "two", "two"})) << c.failure_line;
        EXPECT_EQ(g_seen.first_passes, (std::vector<bool>{true, false, true})) << c.failure_line;
    }
}

TEST_F(ManifestPollerTest, AWakeRunsTheOtherWorkAtOnceAndTheManifestOnlyOnceItsPeriodIsOver) {
    server_.respond_to("/probe/manifest.json", 200, "one");
    ManifestPoller poller{LOGGING_KIND};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(manifest_poller_start(poller));
    // The second start sees the thread running and does not start another; the "started" line
    // appearing exactly once confirms this.
    EXPECT_TRUE(manifest_poller_start(poller));  // already running: left as it is
    ASSERT_TRUE(wait_for([&] { return under_lock(g_seen.mutex, [] { return g_seen.manifests.size(); }) == 1; }));
    EXPECT_EQ(g_seen.other_work.load(), 1);

    // A wake runs the other work again right away, but the manifest is not fetched again, because
    // its 30-second period has not passed; the request count stays at 1.
    manifest_poller_wake(poller);
    ASSERT_TRUE(wait_for([] { return g_seen.other_work.load() == 2; }));
    std::this_thread::sleep_for(milliseconds(300));  // room for a fetch that should not come
    manifest_poller_stop(poller);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(manifest_requests(server_), 1u);
    EXPECT_FALSE(manifest_poller_running(poller));
    const std::string started = "[probe] thread de polling arrancado (intervalo=30s)\n";
    EXPECT_NE(log.find(started), std::string::npos) << log;
    // find equal to rfind means the started line appears exactly once.
    EXPECT_EQ(log.find(started), log.rfind(started)) << log;
}

// The scenarios that watch content change shorten the period; a setting
// longer than the period leaves it as it is.
TEST_F(ManifestPollerTest, TheTestSettingOnlyEverShortensThePeriod) {
    server_.respond_to("/probe/manifest.json", 200, "one");
    struct Case {
        const char* setting;  // null: unset
        const char* started_line;
    } cases[] = {
        {nullptr, "[probe] thread de polling arrancado (intervalo=30s)\n"},
        {"60", "[probe] thread de polling arrancado (intervalo=30s)\n"},
        {"1", "[probe] thread de polling arrancado (intervalo=1s)\n"},
    };
    for (const Case& c : cases) {
        // The setting is read at start, which prints the period in use: 60 is longer than 30 and
        // is ignored, while 1 shortens the period to one second.
        if (c.setting) setenv("QUILLMERE_TEST_POLL_SECONDS", c.setting, 1);
        else unsetenv("QUILLMERE_TEST_POLL_SECONDS");
        ManifestPoller poller{QUIET_KIND};
        testing::internal::CaptureStdout();
        ASSERT_TRUE(manifest_poller_start(poller));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.started_line);
    }
    // With one second, the next fetch follows within a few.
    const size_t before = manifest_requests(server_);
    ManifestPoller poller{QUIET_KIND};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(manifest_poller_start(poller));
    // With a one-second period, two more requests should arrive well inside wait_for's ten-second
    // limit.
    EXPECT_TRUE(wait_for([&] { return manifest_requests(server_) >= before + 2; }));
    manifest_poller_stop(poller);
    testing::internal::GetCapturedStdout();
}
