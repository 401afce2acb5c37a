/*
 * Exercises the content layer against throwaway local servers: content_fetch reads an answer into
 * an HttpBuffer and content_download writes one to a file. Both are checked against the same rules
 * for status, size cap, redirects, stalls and cancellation. HttpTestServer replies with canned
 * answers per path, and StallingServer takes a request and then holds it. The ListeningPort and
 * WatchedPipe helpers below record whether a refused redirect target was ever touched. The
 * remaining tests cover the JSON scanning helpers, number reading, cache folder preparation, file
 * name checks, the base URL and the growth of the receive buffer behind write_cb.
 */
#include "base.h"
#include "cache_dir.h"
#include "content.h"
#include "http_test_server.h"
#include "json_scan.h"
#include "loopback.h"
#include "stalling_http_server.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// True whenever stat succeeds, whatever the kind of entry; the download tests use it to show that
// neither the target nor its .part file was left behind.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string temp_dir() {
    // mkdtemp replaces the trailing XXXXXX inside this array and returns it, so the result is
    // copied into the returned string before the array goes out of scope.
    char name[] = "/tmp/quillmere_content_test_XXXXXX";
    return mkdtemp(name);
}

std::string redirect_to(const std::string& location) {
    // A bodiless 302 pointing at location; the zero length lets the client finish this answer at
    // once and go on to the next hop.
    return "HTTP/1.1 302 X\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A loopback port that only notes whether anyone connected to it.
class ListeningPort {
public:
    ListeningPort() {
        // SOCK_NONBLOCK makes the accept in connected() return at once when no connection is
        // queued, instead of waiting for one.
        const LoopbackListener listener = listen_on_loopback(4, SOCK_NONBLOCK);
        fd_ = listener.fd;
        port_ = listener.port;
    }
    ~ListeningPort() { close(fd_); }
    int port() const { return port_; }
    bool connected() {
        // A connection the client completed stays in the listen backlog even if the client has
        // since given up, so a failing accept means nobody connected; the accepted socket is
        // closed unread.
        const int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0) return false;
        close(conn);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A named pipe that tells whether anyone opened it for reading.
class WatchedPipe {
public:
    explicit WatchedPipe(std::string path) : path_(std::move(path)) {
        // A FIFO rather than a plain file: opening its write end blocks until someone opens the
        // read end, so the writer thread wakes exactly when a reader appears.
        mkfifo(path_.c_str(), 0600);
        writer_ = std::thread([this] {
            const int fd = open(path_.c_str(), O_WRONLY);  // blocks until a reader comes
            // release() itself opens the read end to free this thread and sets releasing_ first,
            // so that open is not counted as an outside reader.
            if (!releasing_.load()) opened_ = true;
            if (fd >= 0) close(fd);
        });
    }
    ~WatchedPipe() {
        release();
        unlink(path_.c_str());
    }
    bool opened() {
        // Joins the writer before answering so the flag is final; after this the pipe no longer
        // watches for readers.
        release();
        return opened_.load();
    }

private:
    void release() {
        // joinable() turns later calls into no-ops, so opened() followed by the destructor
        // releases only once.
        if (!writer_.joinable()) return;
        // Must be set before the open below; set after it, the writer could wake, read false and
        // record this release as an outside reader.
        releasing_ = true;
        // O_NONBLOCK keeps this open from waiting in turn, and as a reader it unblocks the
        // writer's open so the join can return.
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        writer_.join();
        if (fd >= 0) close(fd);
    }
    std::string path_;
    std::atomic<bool> releasing_{false};
    std::atomic<bool> opened_{false};
    std::thread writer_;
};

// The span runs from text up to, not including, its terminating nul.
JsonSpan whole(const char* text) { return JsonSpan{text, text + std::strlen(text)}; }

std::string text_of(JsonSpan span) { return std::string(span.begin, span.end); }

// The objects the walk visits, as texts; `stop_after` ends it early.
std::vector<std::string> walk(const char* text, bool* listed, size_t stop_after = 100) {
    std::vector<std::string> seen;
    *listed = json_each_object(text, [&](JsonSpan object) {
        seen.push_back(text_of(object));
        // Returning false asks json_each_object to stop: with stop_after 2 the second object makes
        // the size 2, and 2 < 2 ends the walk.
        return seen.size() < stop_after;
    });
    return seen;
}

}  // namespace

// 201 and 204 fail although HTTP counts them as successes, an empty 200 fails only when a body is
// required, and any failure must leave buffer.data null.
TEST(ContentFetch, OnlyStatus200CountsAndTextAnswersNeedABody) {
    HttpTestServer server;
    struct Case {
        int status;
        const char* body;
        bool body_required;
        bool ok;
    } cases[] = {
        {200, "{\"ok\":true}", true, true}, {201, "{\"ok\":true}", true, false}, {204, "", false, false},
        {404, "missing", true, false},      {200, "", true, false},              {200, "", false, true},
    };
    for (const Case& c : cases) {
        server.respond(c.status, c.body);
        HttpBuffer buffer;
        TransferResult r = content_fetch(server.url("/x").c_str(), nullptr, MANIFEST_TRANSFER, &buffer, c.body_required);
        EXPECT_EQ(r.ok(), c.ok) << c.status << " '" << c.body << "'";
        // A successful fetch with a body leaves it nul-terminated in the buffer, as EXPECT_STREQ
        // needs.
        if (c.ok && *c.body) {
            ASSERT_NE(buffer.data, nullptr);
            EXPECT_STREQ(buffer.data, c.body);
        }
        if (!c.ok) {
            EXPECT_EQ(buffer.data, nullptr);
        }
        http_buffer_free(&buffer);
    }
}

TEST(ContentFetch, APasswordWithAmpersandAndEqualsStaysOneField) {
    HttpTestServer server;
    server.respond(200, "{}");
    // form_encode must escape &, = , + and %, and spaces as %20, so the password cannot split into
    // extra fields or decode differently; ~ is left as it is.
    std::string body = "username=" + form_encode("ana maria") + "&password=" + form_encode("a&b=c+d%~");
    HttpBuffer buffer;
    content_fetch(server.url("/login").c_str(), body.c_str(), ACCOUNT_TRANSFER, &buffer, true);
    http_buffer_free(&buffer);
    EXPECT_EQ(server.last_body(), "username=ana%20maria&password=a%26b%3Dc%2Bd%25~");
    // rfind at position 0 tests for a prefix: passing a body makes the request a POST.
    EXPECT_EQ(server.last_request().rfind("POST /login ", 0), 0u);
}

TEST(ContentDownload, KeepsOnlyCompleteSuccessfulTransfers) {
    HttpTestServer server;
    const std::string dir = temp_dir();
    const std::string path = dir + "/file.bin";

    server.respond(200, std::string(5000, 'x'), 100);  // broken off after 100 bytes
    // A body cut short must fail and leave neither the target nor the .part file behind.
    EXPECT_FALSE(content_download(server.url("/f").c_str(), path.c_str(), TRACK_TRANSFER).ok());
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + ".part"));

    // An error status fails even though a body arrives, and nothing is written.
    server.respond(500, "oops");
    EXPECT_FALSE(content_download(server.url("/f").c_str(), path.c_str(), TRACK_TRANSFER).ok());
    EXPECT_FALSE(exists(path));

    server.respond(200, "whole");
    EXPECT_TRUE(content_download(server.url("/f").c_str(), path.c_str(), TRACK_TRANSFER).ok());
    FILE* f = std::fopen(path.c_str(), "rb");
    char data[16] = {};
    ASSERT_NE(f, nullptr);
    // Reads at most 15 bytes into the zeroed array, so it stays nul-terminated for the comparison.
    std::fread(data, 1, sizeof data - 1, f);
    std::fclose(f);
    EXPECT_STREQ(data, "whole");
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// With max_bytes 1000, exactly 1000 bytes pass and 1001 fail, whether the size is known up front
// from Content-Length or only as bytes stream in; fetch and download must agree, and a refused
// download leaves no file.
TEST(ContentTransfers, ABodyPastTheCapFailsWhetherItsLengthIsAnnouncedOrNot) {
    HttpTestServer server;
    TransferSettings small = MANIFEST_TRANSFER;
    small.max_bytes = 1000;
    const std::string dir = temp_dir();
    const std::string path = dir + "/file.bin";
    struct Case {
        size_t length;
        bool announced;
        bool ok;
    } cases[] = {{999, true, true}, {1000, true, true}, {1001, true, false}, {200000, true, false},
                 {1000, false, true}, {1001, false, false}, {200000, false, false}};
    for (const Case& c : cases) {
        const std::string body(c.length, 'x');
        if (c.announced) {
            server.respond(200, body);
        } else {
            // No Content-Length: the end of the body is known only when the server closes the
            // connection.
            server.respond_raw_to("/x", "HTTP/1.1 200 X\r\nConnection: close\r\n\r\n" + body);
        }
        // Unannounced cases fetch the raw answer registered for /x; announced ones use /y with the
        // answer set by respond.
        const std::string url = server.url(c.announced ? "/y" : "/x");
        HttpBuffer buffer;
        EXPECT_EQ(content_fetch(url.c_str(), nullptr, small, &buffer, true).ok(), c.ok) << c.length << c.announced;
        // A refused fetch keeps nothing: the length must be 0 rather than the bytes read before
        // the cap was crossed.
        EXPECT_EQ(buffer.length, c.ok ? c.length : 0u) << c.length << c.announced;
        http_buffer_free(&buffer);

        EXPECT_EQ(content_download(url.c_str(), path.c_str(), small).ok(), c.ok) << c.length << c.announced;
        struct stat st;
        // The file size, or 0 when no file exists, must match the body only on success.
        EXPECT_EQ(stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0u, c.ok ? c.length : 0u)
            << c.length << c.announced;
        EXPECT_FALSE(exists(path + ".part"));
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

// A redirect may lead only to another http URL: the ftp and file targets must fail without being
// contacted, and a chain may take five redirects but not six.
TEST(ContentTransfers, RedirectsLeadOnlyToHttpAndAtMostFiveTimes) {
    HttpTestServer server;
    ListeningPort ftp;
    const std::string dir = temp_dir();
    WatchedPipe pipe(dir + "/pipe");
    server.respond_raw_to("/to-ftp", redirect_to("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/x"));
    server.respond_raw_to("/to-file", redirect_to("file://" + dir + "/pipe"));
    // /hop/n redirects to /hop/n-1; /hop/0 answers.
    server.respond_to("/hop/0", 200, "arrived");
    // Builds /hop/1 to /hop/6, so /hop/5 reaches /hop/0 after five redirects while /hop/6 needs
    // six.
    for (int n = 1; n <= 6; n++) {
        server.respond_raw_to("/hop/" + std::to_string(n), redirect_to(server.url("/hop/" + std::to_string(n - 1))));
    }
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {{"/to-ftp", false}, {"/to-file", false}, {"/hop/5", true}, {"/hop/6", false}};
    for (const Case& c : cases) {
        HttpBuffer buffer;
        EXPECT_EQ(content_fetch(server.url(c.path).c_str(), nullptr, MANIFEST_TRANSFER, &buffer, true).ok(), c.ok)
            << c.path;
        http_buffer_free(&buffer);
    }
    // Both checks come after all the fetches, so they cover every case: no connection to the ftp
    // port and no open of the pipe.
    EXPECT_FALSE(ftp.connected());
    EXPECT_FALSE(pipe.opened());
    rmdir(dir.c_str());
}

// Four combinations, fetch or download run by a Task or a Poller against a stalling server:
// cancelling or stopping must end the transfer within a second, make it report failure and leave
// no file.
TEST(ContentTransfers, AStoppedPollerOrCancelledTaskAbortsItsTransferAtOnce) {
    const std::string dir = temp_dir();
    const std::string path = dir + "/file.bin";
    for (bool on_task : {false, true}) {
        for (bool download : {false, true}) {
            StallingServer server("{}");
            const std::string url = server.url() + "/stalls";
            const auto transfer = [&] {
                HttpBuffer buffer = {};
                const bool ok = download ? content_download(url.c_str(), path.c_str(), TRACK_TRANSFER).ok()
                                         : content_fetch(url.c_str(), nullptr, TRACK_TRANSFER, &buffer, true).ok();
                http_buffer_free(&buffer);
                return ok;
            };
            std::atomic<bool> done{false};
            // Starts true so that a transfer that never reports back also fails the check below.
            std::atomic<bool> ok{true};
            Poller poller;
            Task<bool> task;
            if (on_task) {
                ASSERT_TRUE(task.start([&] { return ok = transfer(); }));
            } else {
                ASSERT_TRUE(poller.start(
                    [&] {
                        // exchange lets only the first call run the transfer, should the poller
                        // call this function again.
                        if (!done.exchange(true)) ok = transfer();
                    },
                    std::chrono::seconds(30)));
            }
            // Waits until the request has reached the server and the server has begun to hold it.
            ASSERT_TRUE(server.wait_until_stalled());
            // Long enough for the transfer to settle into waiting for the answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // The clock runs only around cancel() or stop(), so it measures how fast they bring
            // the waiting transfer to an end.
            const auto before = std::chrono::steady_clock::now();
            if (on_task) {
                task.cancel();
            } else {
                poller.stop();
            }
            // The server itself gives up after 2 s: half of that leaves room for a busy machine.
            EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << on_task << download;
            EXPECT_FALSE(ok.load()) << on_task << download;
            EXPECT_FALSE(exists(path));
            EXPECT_FALSE(exists(path + ".part"));
        }
    }
    rmdir(dir.c_str());
}

// A 300000-byte answer with a Content-Length: once the task is ready its progress must show both
// done and total at the full size, and taking the result ends the progress.
TEST(ContentTransfers, ATaskSeesHowFarItsTransferHasCome) {
    HttpTestServer server;
    const std::string body(300000, 'm');
    server.respond(200, body);
    const std::string url = server.url("/big");
    Task<size_t> task;
    ASSERT_TRUE(task.start([url] {
        HttpBuffer buffer = {};
        content_fetch(url.c_str(), nullptr, TRACK_TRANSFER, &buffer, true);
        const size_t length = buffer.data ? buffer.length : 0;
        http_buffer_free(&buffer);
        return length;
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 2 ms for up to 10 s; if the deadline passes, the checks below fail instead of
    // hanging.
    while (!task.ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const BackgroundProgress progress = task.progress();
    EXPECT_EQ(progress.done, static_cast<long long>(body.size()));
    EXPECT_EQ(progress.total, static_cast<long long>(body.size()));
    EXPECT_EQ(task.take(), body.size());
    EXPECT_EQ(task.progress().total, 0);  // over
}

TEST(ContentFetch, AnUnreachableServerFails) {
    HttpBuffer buffer;
    // Port 1 on loopback normally has no listener, so the connection is refused and the buffer
    // must stay empty.
    TransferResult r = content_fetch("http://127.0.0.1:1/x", nullptr, ACCOUNT_TRANSFER, &buffer, true);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(buffer.data, nullptr);
}

// scan_quoted_key finds the quoted key followed by a colon, skips only the characters listed in
// whitespace and returns a pointer to the value; an absent key, or one without a colon, gives
// null.
TEST(QuotedKeyScan, FindsTheFirstOccurrenceAndSkipsTheGivenWhitespace) {
    struct Case {
        const char* text;
        const char* key;
        size_t capacity;
        const char* whitespace;
        const char* value;  // null: not found
    } cases[] = {
        {"{\"version\": \"3\"}", "version", 64, " \t\n", "\"3\"}"},
        // The first occurrence wins, even inside another value.
        {"{\"title\":\"my \"file\": copy\",\"file\":\"a.wav\"}", "file", 64, " ", "copy\",\"file\":\"a.wav\"}"},
        {"{\"a\":\r\n 1}", "a", 64, " \t\n", "\r\n 1}"},
        {"{\"a\":\r\n 1}", "a", 64, " \t\r\n", "1}"},
        {"{\"a\" 1}", "a", 64, " ", nullptr},
        {"{\"b\":1}", "a", 64, " ", nullptr},
        {"{\"longkey\":1, \"lon\":2}", "longkey", 6, " ", "1, \"lon\":2}"},  // pattern cut to "lon
    };
    for (const Case& c : cases) {
        const char* found = scan_quoted_key(c.text, c.key, c.capacity, c.whitespace);
        if (!c.value) {
            EXPECT_EQ(found, nullptr) << c.text;
        } else {
            ASSERT_NE(found, nullptr) << c.text;
            EXPECT_STREQ(found, c.value) << c.text;
        }
    }
}

// The span form searches only between begin and end: inside the nested object x is found, but y,
// outside it, is not.
TEST(QuotedKeyScan, ASpanHidesTheKeyAndTheColonBeyondItsEnd) {
    const char* text = R"({"a": {"x": 1}, "y": 2, "z" : 3})";
    JsonSpan object;
    // strchr from text + 1 passes the outer brace and lands on the nested object, which
    // json_object bounds to {"x": 1}.
    ASSERT_TRUE(json_object(std::strchr(text + 1, '{'), &object));
    EXPECT_STREQ(scan_quoted_key(object, "x", 64, " "), "1}, \"y\": 2, \"z\" : 3}");
    EXPECT_EQ(scan_quoted_key(object, "y", 64, " "), nullptr);
    // The key ends the span: its colon lies beyond.
    const char* z = std::strstr(text, "\"z\"");
    EXPECT_EQ(scan_quoted_key(JsonSpan{text, z + 3}, "z", 64, " "), nullptr);
    EXPECT_STREQ(scan_quoted_key(whole(text), "z", 64, " "), "3}");
}

// json_object skips leading whitespace, requires a '{' and ends at the brace that brings the depth
// back to zero, ignoring braces inside strings with their backslash escapes and ignoring brackets
// altogether; unterminated text or text not starting with an object gives false.
TEST(JsonObject, EndsAtTheMatchingBraceOutsideStrings) {
    struct Case {
        const char* text;
        const char* object;  // null: no object
    } cases[] = {
        {R"({"a": 1} tail)", R"({"a": 1})"},
        {" \r\n\t{} tail", "{}"},
        {R"({"a": {"b": {"c": 1}}, "d": 2}, {"e": 3})", R"({"a": {"b": {"c": 1}}, "d": 2})"},
        {R"({"label": "}{", "x": 1} tail)", R"({"label": "}{", "x": 1})"},
        {R"({"label": "say \"}\" \\", "x": [1, "]"]} tail)", R"({"label": "say \"}\" \\", "x": [1, "]"]})"},
        {R"({"a": [}]})", R"({"a": [})"},  // only braces count
        {R"({"a": {"b": 1})", nullptr},     // truncated
        {R"({"label": "}")", nullptr},      // a string that never ends
        {R"({"label": "\)", nullptr},       // a backslash at the very end
        {R"(["a"])", nullptr},
        {"x {}", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        JsonSpan object = {};
        const bool found = json_object(c.text, &object);
        EXPECT_EQ(found, c.object != nullptr) << c.text;
        if (found && c.object) EXPECT_EQ(text_of(object), c.object) << c.text;
    }
    JsonSpan object;
    // A null text is refused rather than read.
    EXPECT_FALSE(json_object(nullptr, &object));
}

// The text must be an array after any leading whitespace; its top-level objects are visited in
// order and other elements skipped, and listed is true only once the closing bracket is reached.
// Every case with listed false also visits nothing, so an incomplete array yields no objects at
// all.
TEST(JsonEachObject, VisitsTheObjectsOfACompleteArrayInOrder) {
    struct Case {
        const char* text;
        bool listed;
        std::vector<std::string> objects;
    } cases[] = {
        {"[]", true, {}},
        {R"( [{"a": 1}, {"b": 2}] {"c": 3})", true, {R"({"a": 1})", R"({"b": 2})"}},
        {R"([{"a": {"n": 1}, "b": 2}, {"c": 3}])", true, {R"({"a": {"n": 1}, "b": 2})", R"({"c": 3})"}},
        {R"([{"label": "]}{["}, {"x": 1}])", true, {R"({"label": "]}{["})", R"({"x": 1})"}},
        {R"(["{", 1, {"x": 1}, null])", true, {R"({"x": 1})"}},  // braces in strings are no objects
        {R"([{"color": [1, 2, 3]}])", true, {R"({"color": [1, 2, 3]})"}},
        // An object that closes only after the array: the walk ends before it.
        {R"([{"a": 1}, {"b": "{" ]}])", true, {R"({"a": 1})"}},
        {R"([{"a": 1}, {"b": 2)", false, {}},  // truncated: nothing visited
        {R"([{"a": 1}, "])", false, {}},       // the bracket is inside a string
        {R"({"a": [{"b": 1}]})", false, {}},   // an object, not an array
        {"", false, {}},
    };
    for (const Case& c : cases) {
        bool listed = false;
        EXPECT_EQ(walk(c.text, &listed), c.objects) << c.text;
        EXPECT_EQ(listed, c.listed) << c.text;
    }
    bool listed = false;
    EXPECT_EQ(walk(R"([{"a": 1}, {"b": 2}, {"c": 3}])", &listed, 2).size(), 2u);  // the visitor stops it
    // A null text visits nothing and reports no list.
    EXPECT_TRUE(walk(nullptr, &listed).empty());
    EXPECT_FALSE(listed);
}

// json_find returns the first occurrence of the character outside quoted strings, stepping over
// escaped quotes, and searches only before the end of the span.
TEST(JsonFind, SkipsQuotedStringsAndStopsAtTheSpanEnd) {
    const char* text = R"({"a": "x,\"}", "b": 1}, 2)";
    // The string "x,\"}" holds a comma and a brace, both skipped, so the first hits outside it are
    // the brace after 1 and the comma after the string.
    const char* brace = json_find(whole(text), '}');
    ASSERT_NE(brace, nullptr);
    EXPECT_STREQ(brace, "}, 2");
    EXPECT_STREQ(json_find(whole(text), ','), ", \"b\": 1}, 2");
    // A span ending at that brace excludes it, and the only other } lies inside the string.
    EXPECT_EQ(json_find(JsonSpan{text, brace}, '}'), nullptr);
    // The only } is inside a string, so nothing is found.
    EXPECT_EQ(json_find(whole(R"("}" )"), '}'), nullptr);
}

// read_number_value skips leading whitespace, reads a number into a double, int or float and
// returns the end of the number. The int form truncates toward zero (7.6 to 7, -2.9 to -2) and
// clamps to INT_MAX or INT_MIN. Text holding no number returns null and leaves the destination
// untouched.
TEST(ReadNumberValue, ConvertsOrLeavesTheDestinationAsItWas) {
    struct Case {
        const char* text;
        bool converts;
        double as_double;
        int as_int;
        size_t length;  // characters the number takes
    } cases[] = {
        {"7.6, ", true, 7.6, 7, 3},
        {" -2.9}", true, -2.9, -2, 5},
        {"1e3", true, 1000, 1000, 3},
        {"1e12", true, 1e12, INT_MAX, 4},
        {"-1e12", true, -1e12, INT_MIN, 5},
        {"\"5\"", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        double d = -1;
        int i = -1;
        float f = -1;
        const char* end = read_number_value(c.text, &d);
        // All three overloads must stop at the same place.
        EXPECT_EQ(read_number_value(c.text, &i), end) << c.text;
        EXPECT_EQ(read_number_value(c.text, &f), end) << c.text;
        if (!c.converts) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_EQ(d, -1) << c.text;
            EXPECT_EQ(i, -1) << c.text;
            EXPECT_EQ(f, -1) << c.text;
            continue;
        }
        EXPECT_EQ(end, c.text + c.length) << c.text;
        EXPECT_DOUBLE_EQ(d, c.as_double) << c.text;
        EXPECT_FLOAT_EQ(f, static_cast<float>(c.as_double)) << c.text;
        EXPECT_EQ(i, c.as_int) << c.text;
    }
    int i = -1;
    // nan is accepted as a number, and the int form stores 0 for it.
    EXPECT_NE(read_number_value("nan", &i), nullptr);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(read_number_value(nullptr, &i), nullptr);
}

// cache_dir_prepare makes a missing folder with mode 0700 and returns 0, and accepts that folder
// again as it stands. It returns -1 for a folder others may write to, for a symbolic link even to
// a sound folder, and when the parent does not exist.
TEST(CacheDir, IsCreatedOwnerOnlyAndRefusedWhenOthersCouldPlantFiles) {
    const std::string base = temp_dir();
    const std::string dir = base + "/cache";
    ASSERT_EQ(cache_dir_prepare(dir.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(cache_dir_prepare(dir.c_str()), 0);  // existing and sound

    chmod(dir.c_str(), 0777);
    EXPECT_EQ(cache_dir_prepare(dir.c_str()), -1);
    // Restores the mode so the symlink check below tests only the link.
    chmod(dir.c_str(), 0700);

    const std::string link = base + "/link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    EXPECT_EQ(cache_dir_prepare(link.c_str()), -1);
    EXPECT_EQ(cache_dir_prepare("/no/such/parent/cache"), -1);
    unlink(link.c_str());
    rmdir(dir.c_str());
    rmdir(base.c_str());
}

// Rejects empty names, . and .., either kind of slash and any control character, including
// newline, escape, DEL and tab; spaces and dots elsewhere in the name pass.
TEST(SafeFileName, AcceptsOnlyOnePathSegment) {
    EXPECT_TRUE(safe_file_name("track 1.wav"));
    for (const char* bad : {"", ".", "..", "a/b", "../x", "a\\b", "a\nb.wav", "\x1b[2J.wav", "a\x7f", "\t"}) {
        EXPECT_FALSE(safe_file_name(bad)) << bad;
    }
}

TEST(BaseUrl, DropsATrailingSlash) {
    content_set_base_url("http://example.test:8080/");
    EXPECT_STREQ(content_base_url(), "http://example.test:8080");
    // The base URL outlives this test, so it is set back to a loopback address.
    content_set_base_url("http://127.0.0.1:8080");
}

// A body arriving in many pieces: the buffer doubles instead of growing by
// each piece (which copied a large body over and over), never past its cap,
// and refuses the piece that would cross it.
TEST(Content, TheReceiveBufferDoublesUpToItsCap) {
    // A cap of 300000 bytes, met exactly by the 3000 pieces of 100 bytes below.
    HttpBuffer buffer = {nullptr, 0, 300000};
    std::string piece(100, 'x');
    int growths = 0;
    size_t capacity = 0;
    for (int i = 0; i < 3000; i++) {
        // Marks the first byte of each piece so its position can be checked after the buffer has
        // moved.
        piece[0] = static_cast<char>('a' + i % 26);
        ASSERT_EQ(write_cb(piece.data(), 1, piece.size(), &buffer), piece.size()) << i;
        // Counts each change of capacity: doubling from a single byte passes 300000 in 19 steps,
        // where growing by each piece would take 3000.
        growths += buffer.capacity != capacity;
        capacity = buffer.capacity;
    }
    EXPECT_EQ(buffer.length, 300000u);
    EXPECT_LE(growths, 20);
    // The last growth is clamped to the cap plus one byte for the terminator instead of doubling
    // past it.
    EXPECT_LE(buffer.capacity, 300001u);
    // Piece 2999 starts at 100 * 2999 = 299900 and was marked 'a' + 2999 % 26, that is 'a' + 9.
    EXPECT_EQ(buffer.data[100 * 2999], 'a' + 2999 % 26);
    EXPECT_EQ(buffer.data[buffer.length], '\0');
    // Returning 0 rather than the piece size refuses it, and the length stays unchanged.
    EXPECT_EQ(write_cb(piece.data(), 1, 1, &buffer), 0u) << "past the cap";
    EXPECT_EQ(buffer.length, 300000u);
    http_buffer_free(&buffer);
    EXPECT_EQ(buffer.capacity, 0u);
}

// Runs against a server that sends nothing.
TEST(ContentTransfers, ALargeFileIsGivenUpOnlyWhenItStallsNotAfterAClock) {
    // Judged by progress: a second without a kilobyte is a stall here.
    TransferSettings judged = TRACK_TRANSFER;
    judged.stall_seconds = 1;
    StallingServer stalled("{}");
    HttpBuffer buffer;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(content_fetch((stalled.url() + "/big.wav").c_str(), nullptr, judged, &buffer, true).ok());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The lower bound shows the one-second stall window was waited out; the upper shows that the
    // stall, not some longer limit, ended the transfer.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 4.0);
    http_buffer_free(&buffer);
}
