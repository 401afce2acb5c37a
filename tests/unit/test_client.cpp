/*
 * Exercises the client module against real loopback sockets: how its receive queue frames server
 * bytes into whole lines, handing those lines out, waiting when the queue is full, formatting and
 * throttling what it sends, ending or marking the session on failure, reconnect timing, the send
 * queue and the silence watch. The module keeps one global session, so each test enables, connects
 * and starts it through helpers like LoopbackServer, and must stop and disable it before the next
 * test. lines_before_marker relies on the module sending lines in order to know that everything
 * sent earlier has reached the peer socket. Fatal failures run as death tests because the module
 * ends the process with status 1.
 */
#include "client_internal.h"
#include "loopback.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for every polling wait below, so a broken module makes a test fail instead of hang;
// a passing run finishes long before it.
constexpr auto PATIENCE = std::chrono::seconds(10);

// A listening loopback socket standing in for the game server.
class LoopbackServer {
public:
    // Opens a listener on a port chosen by listen_on_loopback and keeps the port for
    // client_connect.
    LoopbackServer() {
        const LoopbackListener listener = listen_on_loopback(4);
        listener_ = listener.fd;
        port_ = listener.port;
    }
    // Only the listener is closed; any accepted peer descriptor belongs to the caller.
    ~LoopbackServer() { close(listener_); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // Connects the client module; returns the server's end of the connection.
    int connect_client() {
        // The module is enabled before connecting, as in every connect in this file.
        client_enable();
        client_connect("127.0.0.1", port_);
        // The connection is already queued on the listener when client_connect returns, because a
        // failed connect ends the process, so this accept does not wait for it.
        return accept(listener_, nullptr, nullptr);
    }
    // Same, with the client's session started.
    int open_session() {
        int peer = connect_client();
        // client_start begins the session and the receive thread that fills the queue read by
        // client_recv; connect_client alone leaves that thread unstarted, which the SIGPIPE death
        // test relies on.
        client_start();
        return peer;
    }

private:
    int listener_ = -1;
    int port_ = 0;
};

// A loopback listener that never accepts, with its accept queue filled:
// the kernel drops further connection requests without an answer, as a
// host behind a silent firewall does.
class UnansweringServer {
public:
    UnansweringServer() {
        // Asks listen_on_loopback for 0 where LoopbackServer asks for 4, so its queue fills after
        // fewer connects.
        const LoopbackListener listener = listen_on_loopback(0);
        listener_ = listener.fd;
        port_ = listener.port;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        // Connect until one attempt stays unanswered: the queue is full then.
        for (int i = 0; i < 16; i++) {
            // SOCK_NONBLOCK makes connect return at once with the attempt in progress instead of
            // waiting out the kernel's retries.
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(filler);
            // The return value is not checked: an attempt in progress is the expected result, and
            // poll decides the outcome.
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd p = {filler, POLLOUT, 0};
            // POLLOUT is reported once the handshake finishes; no event after 200 ms means no
            // answer. The pending filler stays open, which keeps the queue full.
            if (poll(&p, 1, 200) == 0) return;
        }
        ADD_FAILURE() << "every connection was answered";
    }
    ~UnansweringServer() {
        // Fillers are closed before the listener they were queued on.
        for (int filler : fillers_) close(filler);
        close(listener_);
    }
    UnansweringServer(const UnansweringServer&) = delete;
    UnansweringServer& operator=(const UnansweringServer&) = delete;

    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Loops because send may take fewer bytes than offered. MSG_NOSIGNAL makes a send to a closed
// socket fail with an error instead of raising SIGPIPE, and any failure ends the loop, so a writer
// thread unblocked by shutdown returns.
void send_to_client(int peer, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Lines that reached the server up to the marker `client_talk("#mark")` sent
// right before: everything sent earlier is seen, and nothing is waited for.
std::vector<std::string> lines_before_marker(int peer) {
    // The marker is queued after everything the test sent before, and the module keeps its lines
    // in order, so reading up to it sees all earlier lines without a fixed sleep.
    client_talk("#mark");
    std::vector<std::string> lines;
    std::string current;
    char c;
    pollfd p = {peer, POLLIN, 0};
    // One byte at a time, so no byte after the marker is consumed; each poll waits at most 5 s,
    // and a timeout, end of stream or read error ends the loop with a failure.
    while (poll(&p, 1, 5000) == 1 && read(peer, &c, 1) == 1) {
        if (c != '\n') {
            current += c;
        } else if (current == "T,#mark") {
            // The marker itself is not returned, and its partial-line buffer is discarded with it.
            return lines;
        } else {
            lines.push_back(current);
            current.clear();
        }
    }
    ADD_FAILURE() << "the marker did not arrive";
    return lines;
}

// client_recv hands over a heap buffer that is freed here with std::free; null means no complete
// line waits and becomes nullopt.
std::optional<std::string> take_lines() {
    char* text = client_recv();
    if (!text) return std::nullopt;
    std::string lines(text);
    std::free(text);
    return lines;
}

// Polls every millisecond until the queue holds exactly `bytes`, so callers must know the total
// that will arrive; gives up with false after PATIENCE.
bool wait_for_queued(int bytes) {
    const auto deadline = Clock::now() + PATIENCE;
    while (client_queued_bytes() != bytes) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes lines out like the frame loop until `expected_size` bytes came out.
std::string drain(size_t expected_size) {
    std::string all;
    const auto deadline = Clock::now() + PATIENCE;
    // Stops at `expected_size` bytes or at the deadline; callers compare sizes to detect a
    // shortfall. It sleeps only when nothing was waiting.
    while (all.size() < expected_size && Clock::now() < deadline) {
        if (auto lines = take_lines()) {
            all += *lines;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return all;
}

// Outcome of frame(), compared field by field with each case's expectation.
struct Framed {
    std::string lines;  // everything handed out
    int dropped = 0;    // overlong lines reported
    int left = 0;       // bytes of an unfinished line still waiting
};

// Offers each chunk to a queue of `capacity` bytes as the receive thread
// does, taking lines out whenever the queue is full of them, and takes out
// what is complete at the end.
Framed frame(int capacity, const std::vector<std::string>& chunks) {
    // The queue works on caller-owned storage, which the vector keeps alive for the whole call,
    // and starts empty with `capacity` bytes of room.
    std::vector<char> storage(capacity, '\0');
    ReceiveQueue q = {storage.data(), 0, capacity, false};
    Framed f;
    // Appends exactly `length` bytes as reported; returns false when no complete line waits.
    auto take = [&] {
        int length = 0;
        char* text = receive_queue_take_lines(&q, &length);
        if (!text) return false;
        f.lines.append(text, length);
        std::free(text);
        return true;
    };
    for (const std::string& chunk : chunks) {
        const int size = static_cast<int>(chunk.size());
        int offset = 0;
        // receive_queue_append may take only part of a chunk once the queue fills; the rest is
        // offered again after lines are taken out. If nothing could be taken while bytes remain,
        // the loop could never advance, so the case fails and returns.
        while (offset < size) {
            const AppendResult r = receive_queue_append(&q, chunk.data() + offset, size - offset);
            offset += r.taken;
            f.dropped += r.dropped_lines;
            if (offset < size && !take()) {
                ADD_FAILURE() << "the queue took nothing and handed out nothing";
                return f;
            }
        }
    }
    // A last take hands out the complete lines still queued; q.size then counts only the
    // unfinished tail.
    take();
    f.left = q.size;
    return f;
}

// Each case is framed through frame(). In "NULs alone", "\0\0\n" and then "\0\n" are dropped, the
// empty line "\n" survives and A,1 follows, giving "\nA,1\n"; no case reports a drop except the
// overlong line without a NUL before its end.
TEST(ReceiveQueue, ALineHoldingANulIsDroppedAloneAndTheLinesAfterItAreKept) {
    using namespace std::string_literals;
    const std::string overlong(30, 'x');
    struct Case {
        const char* what;
        int capacity;
        std::vector<std::string> chunks;
        Framed expected;
    } cases[] = {
        {"lines behind a NUL in the same chunk", 64, {"T,hello\0world\nU,1,2,3,4,0,0\nP,9,1,2,3,0,0\n"s},
         {"U,1,2,3,4,0,0\nP,9,1,2,3,0,0\n", 0, 0}},
        {"the line's bytes queued before the NUL are taken back, earlier lines stay", 64,
         {"A,1\nT,ab"s, "c\0d"s, "ef\nB,2\n"s}, {"A,1\nB,2\n", 0, 0}},
        {"a NUL first in a line and right before its line feed", 64, {"\0T,x\nA,1\n"s, "T,y\0\nB,2\n"s},
         {"A,1\nB,2\n", 0, 0}},
        {"NULs alone", 64, {"\0\0\n\0"s, "\n\nA,1\n"s}, {"\nA,1\n", 0, 0}},
        {"a line with a NUL longer than the queue is dropped without a report", 16,
         {"A,1\n0123\0"s + overlong + "\nB,2\n"}, {"A,1\nB,2\n", 0, 0}},
        {"an overlong line is reported also when a NUL follows", 16, {overlong + "\0\nB,2\n"s}, {"B,2\n", 1, 0}},
        {"a NUL in the unfinished last line leaves nothing waiting", 64, {"A,1\nT,a\0bc"s}, {"A,1\n", 0, 0}},
    };
    for (const Case& c : cases) {
        const Framed got = frame(c.capacity, c.chunks);
        EXPECT_EQ(got.lines, c.expected.lines) << c.what;
        EXPECT_EQ(got.dropped, c.expected.dropped) << c.what;
        EXPECT_EQ(got.left, c.expected.left) << c.what;
    }

    // A flood of random bytes, then a line: nothing handed out holds a NUL,
    // and the line after the flood comes out whole.
    std::string flood;
    // A fixed linear congruential sequence, so the flood is the same on every run; the top byte of
    // each step becomes one flood byte.
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        seed = seed * 1103515245u + 12345u;
        flood += static_cast<char>(seed >> 24);
    }
    // The flood may hold line feeds anywhere or long stretches without one, so which of its lines
    // survive is not predicted; only the absence of NULs and the intact tail are checked.
    const Framed got = frame(4096, {flood, "\nU,1,2,3,4,0,0\n"});
    EXPECT_EQ(got.lines.find('\0'), std::string::npos);
    const std::string tail = "\nU,1,2,3,4,0,0\n";
    // std::min keeps substr in range when fewer bytes than the tail came out, so the comparison
    // fails instead of throwing.
    EXPECT_EQ(got.lines.substr(got.lines.size() - std::min(got.lines.size(), tail.size())), tail);
}

// Every test starts with a started session on a fresh server. TearDown stops the session before
// closing the peer: closing it while the receive thread runs ends the process, as the first
// ClientFailure test shows.
class ClientSession : public ::testing::Test {
protected:
    void SetUp() override { peer_ = server_.open_session(); }
    void TearDown() override {
        client_stop();
        client_disable();
        close(peer_);
    }

    LoopbackServer server_;
    int peer_ = -1;
};

// Traced: "a\nbb\n" is exactly 5 bytes; "ccc\n" is 4, over the allowance of 2, and is handed out
// alone; "dd" has no line feed, so nothing comes out and 2 bytes stay queued.
TEST(ReceiveQueue, ATakeKeepsWithinItsAllowanceButAlwaysHandsOutALine) {
    std::vector<char> storage(64, '\0');
    ReceiveQueue q = {storage.data(), 0, 64, false};
    const std::string waiting = "a\nbb\nccc\ndd";
    receive_queue_append(&q, waiting.data(), static_cast<int>(waiting.size()));
    const auto take = [&](int allowance) {
        int length = 0;
        char* text = receive_queue_take_lines(&q, &length, allowance);
        std::string taken = text ? std::string(text, length) : "(none)";
        std::free(text);
        return taken;
    };
    EXPECT_EQ(take(5), "a\nbb\n");  // exactly the allowance
    EXPECT_EQ(take(2), "ccc\n");     // one line longer than the allowance goes alone
    EXPECT_EQ(take(64), "(none)");   // only the unfinished "dd" waits
    EXPECT_EQ(q.size, 2);
}

// Each piece is waited for until queued before the next check, so "nothing handed out" is checked
// while the partial line really sits in the queue. The pieces total 17 bytes; taking the 14-byte P
// line leaves the 3 bytes of "Q,1", and its line feed makes 4.
TEST_F(ClientSession, ALineIsHandedOutOnceWholeAfterItsLineFeedArrived) {
    EXPECT_EQ(take_lines(), std::nullopt);
    const char* pieces[] = {"P,5,1", ",2,3,4", ",5\nQ,1"};  // three chunks of one line, then a partial one
    int queued = 0;
    for (const char* piece : pieces) {
        EXPECT_EQ(take_lines(), std::nullopt) << "before " << piece;
        send_to_client(peer_, piece);
        queued += static_cast<int>(std::strlen(piece));
        ASSERT_TRUE(wait_for_queued(queued));
    }
    EXPECT_EQ(take_lines(), "P,5,1,2,3,4,5\n");
    EXPECT_EQ(client_queued_bytes(), 3);
    EXPECT_EQ(take_lines(), std::nullopt);
    send_to_client(peer_, "\n");
    ASSERT_TRUE(wait_for_queued(4));
    EXPECT_EQ(take_lines(), "Q,1\n");
}

// 4 + 4 + 10 bytes are queued; one take hands out the 16 bytes of the four complete lines and
// leaves "E," waiting.
TEST_F(ClientSession, LinesArrivingBetweenTwoFramesAreHandedOutTogether) {
    send_to_client(peer_, "A,1\n");
    send_to_client(peer_, "B,2\n");
    send_to_client(peer_, "C,3\nD,4\nE,");
    ASSERT_TRUE(wait_for_queued(18));
    EXPECT_EQ(take_lines(), "A,1\nB,2\nC,3\nD,4\n");
}

TEST_F(ClientSession, AFullQueueMakesTheReceiveThreadWaitWithoutLosingAByte) {
    std::string expected;
    for (int i = 0; expected.size() < 3u * CLIENT_QUEUE_SIZE; i++) {
        char line[64];
        std::snprintf(line, sizeof line, "T,%07d,%051d\n", i, i);
        expected += line;
    }
    std::thread writer(send_to_client, peer_, std::cref(expected));

    const bool filled = wait_for_queued(CLIENT_QUEUE_SIZE - 1);
    EXPECT_TRUE(filled);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client_queued_bytes(), CLIENT_QUEUE_SIZE - 1);  // waiting, not overwriting

    const std::string received = drain(expected.size());
    // On a shortfall the writer may still be blocked in send; shutdown makes that send fail so
    // join returns and the failure is reported instead of a hang.
    if (received.size() != expected.size()) shutdown(peer_, SHUT_RDWR);  // unblock the writer
    writer.join();
    EXPECT_EQ(received.size(), expected.size());
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print megabytes of both strings.
    EXPECT_TRUE(received == expected) << "the bytes differ";
}

// The middle line is longer than the whole queue. Exactly A,1 and B,2 must come out, a later line
// must still arrive, and the captured stderr must hold the report once.
TEST_F(ClientSession, AnOverlongLineIsDroppedOnceAndTheSessionGoesOn) {
    const std::string bytes = "A,1\n" + std::string(CLIENT_QUEUE_SIZE + 5000, 'x') + "\nB,2\n";
    testing::internal::CaptureStderr();
    std::thread writer(send_to_client, peer_, std::cref(bytes));
    const std::string received = drain(8);
    if (received.size() != 8) shutdown(peer_, SHUT_RDWR);
    writer.join();
    send_to_client(peer_, "C,3\n");
    const std::string after = drain(4);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(received, "A,1\nB,2\n");
    EXPECT_EQ(after, "C,3\n");
    const std::string report = "[client] linea demasiado larga descartada";
    const size_t first = log.find(report);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(report, first + 1), std::string::npos) << "reported more than once: " << log;
}

// client_stop must return within 2 s in both states the receive thread can wait in. Line feeds
// alone fill the queue with empty lines that are never taken, and stopping leaves the queue empty.
TEST_F(ClientSession, StoppingReturnsPromptlyWhileTheServerIsSilentOrTheQueueIsFull) {
    // Silent server: the receive thread is blocked in its receive.
    auto started = Clock::now();
    client_stop();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));

    // Full queue: the receive thread waits for room.
    close(peer_);
    peer_ = server_.open_session();
    const std::string bytes(CLIENT_QUEUE_SIZE, '\n');
    send_to_client(peer_, bytes);
    ASSERT_TRUE(wait_for_queued(CLIENT_QUEUE_SIZE - 1));
    started = Clock::now();
    client_stop();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(client_queued_bytes(), 0);
}

// Only the wholly empty line is skipped: " " goes out as "T, ", a carriage return is kept, and the
// text after a line feed is not sent at all.
TEST_F(ClientSession, OutgoingMessagesAreFormattedAndAnEmptyChatLineIsNotSent) {
    client_version(1);
    client_talk("");
    client_talk(" ");
    client_talk("hola, mundo\r");
    client_talk("two\nlines");  // a line feed would start a message of its own
    EXPECT_EQ(lines_before_marker(peer_),
              (std::vector<std::string>{"V,1", "T, ", "T,hola, mundo\r", "T,two"}));
}

// Of the six tokens offered only the last reaches the server; empty, null and tokens holding a
// comma, line feed or carriage return send nothing.
TEST_F(ClientSession, TheSessionTokenFollowsTheVersionLineOnlyWhenItFitsInOneField) {
    client_version(1);
    client_identify("");
    client_identify(nullptr);
    client_identify("tok,en");
    client_identify("tok\nV,2");
    client_identify("tok\r");
    client_identify("Zq3-_token");
    EXPECT_EQ(lines_before_marker(peer_), (std::vector<std::string>{"V,1", "A,Zq3-_token"}));
}

// "A,1" is queued before disabling; while disabled nothing is handed out and nothing offered is
// sent, even after enabling again, yet the queued line survives.
TEST_F(ClientSession, WhileDisabledNothingIsSentOrHandedOut) {
    send_to_client(peer_, "A,1\n");
    ASSERT_TRUE(wait_for_queued(4));
    client_disable();
    client_version(1);
    client_talk("hola");
    client_position(5, 5, 5, 5, 5);
    EXPECT_EQ(take_lines(), std::nullopt);
    client_enable();
    EXPECT_TRUE(lines_before_marker(peer_).empty());
    EXPECT_EQ(take_lines(), "A,1\n");  // kept for when the module is enabled again
}

// client_forget_last_pose makes zeros the last pose sent. Each round returns to the origin, itself
// a move of 0.02, and the unchecked lines_before_marker call discards that line.
TEST_F(ClientSession, APoseIsSentOnlyWhenItMovedFarEnoughFromTheLastPoseSent) {
    client_forget_last_pose();
    client_position(0, 0, 0, 0, 0);
    EXPECT_TRUE(lines_before_marker(peer_).empty()) << "the last pose sent starts at zeros";

    // A change of 0.02 in any single value is sent, 0.005 is not.
    for (int i = 0; i < 5; i++) {
        float small[5] = {0, 0, 0, 0, 0};
        small[i] = 0.005f;
        client_position(small[0], small[1], small[2], small[3], small[4]);
        EXPECT_TRUE(lines_before_marker(peer_).empty()) << "0.005 in value " << i;
        float large[5] = {0, 0, 0, 0, 0};
        large[i] = 0.02f;
        client_position(large[0], large[1], large[2], large[3], large[4]);
        std::vector<std::string> sent = lines_before_marker(peer_);
        ASSERT_EQ(sent.size(), 1u) << "0.02 in value " << i;
        client_position(0, 0, 0, 0, 0);  // back to the origin for the next value
        lines_before_marker(peer_);
    }

    client_position(1, 52, -3, 0.5f, -0.25f);
    // An identical pose has not moved at all and is not sent again.
    client_position(1, 52, -3, 0.5f, -0.25f);
    EXPECT_EQ(lines_before_marker(peer_), (std::vector<std::string>{"P,1.00,52.00,-3.00,0.50,-0.25"}));

    // Small steps count against the last pose sent, not the last one offered.
    client_position(1.006f, 52, -3, 0.5f, -0.25f);
    client_position(1.012f, 52, -3, 0.5f, -0.25f);
    EXPECT_EQ(lines_before_marker(peer_), (std::vector<std::string>{"P,1.01,52.00,-3.00,0.50,-0.25"}));
}

TEST_F(ClientSession, TheLastPoseSentIsKeptForTheNextSession) {
    client_position(7, 52, 7, 0, 0);
    lines_before_marker(peer_);
    // The session is stopped before its peer is closed, as in TearDown.
    client_stop();
    close(peer_);

    // A second listener gives a new connection while the fixture's server_ stays open until the
    // test ends.
    LoopbackServer next_server;
    peer_ = next_server.open_session();
    client_position(7, 52, 7, 0, 0);
    EXPECT_TRUE(lines_before_marker(peer_).empty());
    client_position(8, 52, 7, 0, 0);
    EXPECT_EQ(lines_before_marker(peer_), (std::vector<std::string>{"P,8.00,52.00,7.00,0.00,0.00"}));
}

// Each case runs in a fresh process; the module must end it with status 1
// and the step's error report.
class ClientFailure : public ::testing::Test {
protected:
    // The threadsafe style runs each death test in a freshly started copy of the test binary
    // instead of forking a process that already runs threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Far longer than the module needs to notice a failure; if the block returns instead of the
// process ending, EXPECT_EXIT fails.
void wait_to_be_ended() { std::this_thread::sleep_for(std::chrono::seconds(20)); }

TEST_F(ClientFailure, TheServerClosingTheConnectionEndsTheProcess) {
    EXPECT_EXIT(
        {
            LoopbackServer server;
            close(server.open_session());
            wait_to_be_ended();
        },
        testing::ExitedWithCode(1), "recv: ");
}

// The first sends after the close may still succeed; up to 1000 attempts 5 ms apart give the
// module about 5 s to see the error and end with its report instead of dying by SIGPIPE.
TEST_F(ClientFailure, ASendToAClosedServerEndsTheProcessInsteadOfRaisingSigpipe) {
    EXPECT_EXIT(
        {
            LoopbackServer server;
            close(server.connect_client());  // no receive thread: only the send can notice
            for (int i = 0; i < 1000; i++) {
                client_talk("hola");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        testing::ExitedWithCode(1), "client_sendall: ");
}

// The regex is anchored, so stderr must hold this report and nothing else. The time measured
// includes starting the child process, hence the loose 3 s upper bound next to the 300 lower one.
TEST_F(ClientFailure, AConnectTheServerNeverAnswersIsGivenUpAfterTheTimeOut) {
    UnansweringServer server;
    const auto started = Clock::now();
    EXPECT_EXIT(
        {
            alarm(5);  // still waiting then: the time-out was not kept, end by signal
            client_enable();
            client_connect_within("127.0.0.1", server.port(), 300);
        },
        testing::ExitedWithCode(1), "^connect: Connection timed out\n$");
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST_F(ClientFailure, ConnectingWhereNothingListensEndsTheProcess) {
    struct Case {
        const char* host;
        int port;  // 0: a loopback port that was just closed
        const char* report;
    } cases[] = {
        {"127.0.0.1", 0, "connect: "},
        {"", 0, "gethostbyname: "},
        {"127.0.0.1", 70000, "connect: "},  // would wrap around to another port
    };
    for (const Case& c : cases) {
        int port = c.port;
        // The temporary LoopbackServer closes its listener at the end of this statement, so
        // nothing listens on the port handed to the child.
        if (port == 0) port = LoopbackServer().port();
        EXPECT_EXIT(
            {
                client_enable();
                client_connect(c.host, port);
            },
            testing::ExitedWithCode(1), c.report)
            << "'" << c.host << "':" << port;
    }
}

}  // namespace

namespace {

// The delays are times since the loss, not gaps: 1, then 1+2=3, 3+4=7, 7+8=15, and 8 more for each
// later try, 23, 31 and so on; the ninth try at 55 s is within the limit and the tenth at 63 s is
// past it.
TEST(Reconnect, TriesAfterOneTwoFourEightThenEveryEightSeconds) {
    const double expected[] = {1, 3, 7, 15, 23, 31, 39, 47, 55, 63};
    for (int attempt = 1; attempt <= 10; attempt++) {
        EXPECT_DOUBLE_EQ(client_reconnect_delay(attempt), expected[attempt - 1]) << attempt;
    }
    // Nine tries fit in the minute the loss is waited out.
    EXPECT_LT(client_reconnect_delay(9), CLIENT_RECONNECT_LIMIT_SECONDS);
    EXPECT_GT(client_reconnect_delay(10), CLIENT_RECONNECT_LIMIT_SECONDS);
}

// P,2 takes the place P,1 held, right after V,1. A taken batch counts as unsent until
// send_queue_sent confirms bytes: 10 confirmed leaves the rest counted, and with nothing new
// queued a take returns an empty string.
TEST(SendQueue, OnlyTheNewestPoseWaitsInTheFirstOnesPlaceAndEveryLineKeepsItsOrder) {
    SendQueue q;
    ASSERT_TRUE(send_queue_push(&q, "V,1\n", false));
    ASSERT_TRUE(send_queue_push(&q, "P,1.00,52.00,0.00,0.00,0.00\n", true));
    ASSERT_TRUE(send_queue_push(&q, "T,hola\n", false));
    ASSERT_TRUE(send_queue_push(&q, "P,2.00,52.00,0.00,0.00,0.00\n", true));
    ASSERT_TRUE(send_queue_push(&q, "T,adios\n", false));
    const std::string batch = send_queue_take(&q);
    EXPECT_EQ(batch, "V,1\nP,2.00,52.00,0.00,0.00,0.00\nT,hola\nT,adios\n");
    EXPECT_EQ(send_queue_unsent(q), batch.size());  // in flight until the socket takes it
    send_queue_sent(&q, 10);
    EXPECT_EQ(send_queue_unsent(q), batch.size() - 10);
    EXPECT_EQ(send_queue_take(&q), "");
    // Once the pose went, the next one waits after what was queued before it.
    ASSERT_TRUE(send_queue_push(&q, "T,x\n", false));
    ASSERT_TRUE(send_queue_push(&q, "P,3\n", true));
    ASSERT_TRUE(send_queue_push(&q, "P,4\n", true));
    EXPECT_EQ(send_queue_take(&q), "T,x\nP,4\n");
}

// 1000-byte lines are pushed until one is refused, so the total queued lies within one line below
// the limit. A pose of limit-5 replaces one of limit-10 and fits; the 9-byte chat line after it
// would need limit+4 bytes and is refused.
TEST(SendQueue, NothingPastTheLimitIsQueued) {
    SendQueue q;
    const std::string line(1000, 'x');
    size_t queued = 0;
    while (send_queue_push(&q, line, false)) queued += line.size();
    EXPECT_LE(queued, CLIENT_SEND_LIMIT);
    EXPECT_GT(queued + line.size(), CLIENT_SEND_LIMIT);
    EXPECT_EQ(send_queue_unsent(q), queued);
    // A pose replacing the one waiting needs no more room than it frees.
    SendQueue poses;
    ASSERT_TRUE(send_queue_push(&poses, std::string(CLIENT_SEND_LIMIT - 10, 'p'), true));
    EXPECT_TRUE(send_queue_push(&poses, std::string(CLIENT_SEND_LIMIT - 5, 'q'), true));
    EXPECT_FALSE(send_queue_push(&poses, "T,x\n\n\n\n\n\n", false));
}

// The session's losses are waited out: marked, not fatal.
class LostSession : public ::testing::Test {
protected:
    // client_wait_out_losses(true) turns failures into a marked loss instead of ending the
    // process. SO_RCVBUF is set on the listener before the client connects so the accepted
    // connection starts with the small buffer; the peer is never read, so the client's sends pile
    // up.
    void SetUp() override {
        client_wait_out_losses(true);
        // A server whose socket takes little and which never reads.
        const LoopbackListener listener = listen_on_loopback(4);
        listener_ = listener.fd;
        int small = 4096;
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        client_enable();
        client_connect("127.0.0.1", listener.port);
        peer_ = accept(listener_, nullptr, nullptr);
        client_start();
    }
    // Clearing the wait-out flag restores fatal failures for the tests that follow.
    void TearDown() override {
        client_stop();
        client_disable();
        client_wait_out_losses(false);
        close(peer_);
        close(listener_);
    }
    // Polls every millisecond up to PATIENCE and returns the final state, so a late loss still
    // counts.
    bool wait_lost() {
        const auto deadline = Clock::now() + PATIENCE;
        while (!client_connection_lost() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return client_connection_lost();
    }

    int listener_ = -1;
    int peer_ = -1;
};

// Each talk queues "T," plus 1000 characters plus a line feed, 1003 bytes. No call may take 50 ms,
// so talking never blocks on the full socket; when the loss is marked, unsent bytes are within two
// lines of CLIENT_SEND_LIMIT.
TEST_F(LostSession, SendingToAPeerThatNeverReadsNeverBlocksAndCountsAsLostOnceAMebibyteWaits) {
    const std::string text(1000, 'c');
    auto longest = Clock::duration::zero();
    int lines = 0;
    while (!client_connection_lost() && lines < 5000) {
        const auto before = Clock::now();
        client_talk(text.c_str());
        longest = std::max(longest, Clock::now() - before);
        lines++;
    }
    EXPECT_TRUE(client_connection_lost());
    EXPECT_LT(longest, std::chrono::milliseconds(50));
    // The socket took some of it; the rest, over a mebibyte, waited.
    EXPECT_GT(static_cast<size_t>(lines) * (text.size() + 3), CLIENT_SEND_LIMIT);
    EXPECT_GT(client_unsent_bytes(), CLIENT_SEND_LIMIT - 2 * (text.size() + 3));
    EXPECT_EQ(client_loss_report(), "client_sendall: No buffer space available");
    // Poses never pile up: only the newest waits (the sender may take the
    // first meanwhile, and one more then waits in its place).
    client_position(1, 2, 3, 0, 0);
    // The baseline is taken after the first pose, so the 100 later poses may add at most one pose
    // line, the one waiting in the place of a pose the sender took meanwhile.
    const size_t unsent = client_unsent_bytes();
    for (int i = 0; i < 100; i++) client_position(4, 5, 6, 0, 0);
    EXPECT_LE(client_unsent_bytes(), unsent + std::strlen("P,4.00,5.00,6.00,0.00,0.00\n"));
}

TEST_F(LostSession, TheServerClosingIsALossToWaitOut) {
    // Shutting down the unread peer makes the client's receive fail; the loss is marked and its
    // report kept instead of ending the process.
    shutdown(peer_, SHUT_RDWR);
    ASSERT_TRUE(wait_lost());
    EXPECT_EQ(client_loss_report(), "recv: Connection reset by peer");
    // Stopping clears the loss, so the next session starts unmarked.
    client_stop();
    EXPECT_FALSE(client_connection_lost()) << "a new session starts without a loss";
}

// The connect runs in the background: it is still pending after 200 ms, cancelling returns well
// within a second although its time-out is far longer, and a cancelled connect then polls as
// Failed.
TEST(ClientConnect, RunsInTheBackgroundAndIsAbandonedAtOnce) {
    UnansweringServer server;
    client_enable();
    const auto started = Clock::now();
    client_connect_begin("127.0.0.1", server.port(), 10000);
    EXPECT_EQ(client_connect_poll(), ClientConnect::Pending);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(client_connect_poll(), ClientConnect::Pending);
    client_connect_cancel();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(client_connect_poll(), ClientConnect::Failed);

    // A refused connect is reported, not fatal, when the caller asks.
    const int closed_port = LoopbackServer().port();
    client_connect_begin("127.0.0.1", closed_port, 1000);
    const auto deadline = Clock::now() + PATIENCE;
    while (client_connect_poll() == ClientConnect::Pending && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(client_connect_poll(), ClientConnect::Failed);
    EXPECT_EQ(client_connect_failure(), "connect: Connection refused");
    client_disable();
}

}  // namespace

TEST(Silence, AServerThatHadBeenTalkingAndStopsOrStopsReadingIsSeenButAQuietOneNever) {
    // Records arrivals of one byte each at `per_second` over the 40 s ending at `end`, as a server
    // that had been talking.
    const auto talking_until = [](double end, double per_second) {
        Arrivals a;
        for (double t = end - 40.0; t <= end; t += 1.0 / per_second) arrivals_note(&a, t, 1);
        return a;
    };
    struct Case {
        const char* what;
        Arrivals arrivals;
        double now;
        size_t pending;  // bytes sent and not yet acknowledged
        double silent;   // what the watch says
        bool lost;
    } cases[] = {
        {"talking, then 9 s of nothing", talking_until(100.0, 10), 109.0, 0, 0.0, false},
        {"talking, then 10.5 s of nothing", talking_until(100.0, 10), 110.5, 0, 10.5, false},
        {"one line every two seconds is no talk", talking_until(100.0, 0.5), 130.0, 0, 0.0, false},
        {"quiet from the start", Arrivals{}, 500.0, 0, 0.0, false},
        {"quiet, its lines unread for 12 s", Arrivals{}, 12.0, 40, 12.0, false},
        {"quiet, its lines unread for 30 s", Arrivals{}, 30.0, 40, 30.0, true},
    };
    for (Case& c : cases) {
        // Each case takes a fresh watch, because the watch keeps state between calls, such as when
        // the pending bytes started to wait.
        SilenceWatch watch;
        silence_judge(&watch, c.arrivals, 0.0, c.pending, 0);  // what waits since 0 s
        const SilenceVerdict v = silence_judge(&watch, c.arrivals, c.now, c.pending, 0);
        EXPECT_NEAR(v.silent_seconds, c.silent, 1e-6) << c.what;
        EXPECT_EQ(v.lost, c.lost) << c.what;
    }
    // Lines that are being acknowledged, however slowly, are read.
    SilenceWatch watch;
    for (int t = 0; t <= 60; t++) {
        // The last argument grows by 10 each second; that advance counts as the server reading, so
        // 4000 pending bytes never make it silent or lost over the 60 s.
        const SilenceVerdict v = silence_judge(&watch, Arrivals{}, t, 4000, static_cast<unsigned long long>(t) * 10);
        EXPECT_EQ(v.silent_seconds, 0.0);
        EXPECT_FALSE(v.lost);
    }
}
