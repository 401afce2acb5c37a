#include "client.h"
#include "client_internal.h"

#include "background.h"
#include "base.h"

#include <algorithm>
#include <cmath>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Most bytes the receive thread takes from the socket at a time.
constexpr int CHUNK_SIZE = 4095;
constexpr int MESSAGE_SIZE = 1024;
// Squared pose distance (positions and angles mixed) below which a pose counts
// as unchanged.
constexpr double SAME_POSE = 0.0001;

// A background connect's end: a connected socket, or the failed step's report
// (empty when it was cancelled).
struct ConnectResult {
    int fd = -1;
    std::string failure;
};

// The render thread alone touches what stands outside `shared`; the receive
// and sender threads read the flags and the socket, which is set before they
// start and cleared after they were joined.
struct ClientState {
    int enabled = 0;
    std::atomic<bool> wait_out_losses{false};
    struct Connect {
        Task<ConnectResult> task;
        ClientConnect state = ClientConnect::Connected;
        std::string failure;
    } connect;
    int sd = -1;
    std::unique_ptr<char[]> queue_storage;
    std::thread recv_thread;
    std::thread send_thread;
    std::atomic<bool> running{false};  // the receive thread's session runs
    std::atomic<bool> sending{false};  // the sender's session runs
    std::atomic<bool> lost{false};     // set with shared.loss_report
    // What the render thread and the session's threads hand each other.
    struct Shared {
        std::mutex mutex;
        ReceiveQueue incoming = {};
        SendQueue outgoing;
        Arrivals arrivals;
        unsigned long long handed_to_socket = 0;  // bytes the sender's sends took, this session
        double lost_at = -1.0;                    // clock seconds of the loss; -1: not lost
        std::string loss_report;
        std::condition_variable room;     // lines were taken out, or the session stops
        std::condition_variable to_send;  // lines were queued, or the session stops
    } shared;
    SilenceWatch watch;  // render thread
    bool silence_told = false;
    // Last pose queued; survives sessions on purpose.
    struct Pose {
        float x = 0, y = 0, z = 0, yaw = 0, pitch = 0;
    } last_pose;
};
ClientState g_client;

double clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string report_of(const char* step, int error) { return std::string(step) + ": " + std::strerror(error); }

// Fatal unless losses are waited out, and then only the first loss of a
// session is kept, for the report.
void connection_lost(const char* step, int error) {
    if (!g_client.wait_out_losses) {
        errno = error;
        fatal_perror(step);
    }
    ClientState::Shared& shared = g_client.shared;
    under_lock(shared.mutex, [&] {
        if (!g_client.lost) {
            shared.loss_report = report_of(step, error);
            shared.lost_at = clock_seconds();
        }
        g_client.lost = true;
    });
}

// Waits (outside the lock) while the queue is full of lines the render thread
// has not taken yet; false when the session stopped meanwhile.
bool queue_chunk(const char* bytes, int n) {
    const int lines = static_cast<int>(std::count(bytes, bytes + n, '\n'));
    under_lock(g_client.shared.mutex, [&] { arrivals_note(&g_client.shared.arrivals, clock_seconds(), lines); });
    while (n > 0) {
        AppendResult r;
        {
            ClientState::Shared& shared = g_client.shared;
            std::unique_lock<std::mutex> lock(shared.mutex);
            ReceiveQueue& q = shared.incoming;
            shared.room.wait(lock, [&] { return !g_client.running || q.size < q.capacity - 1; });
            if (!g_client.running) return false;
            r = receive_queue_append(&q, bytes, n);
        }
        for (int i = 0; i < r.dropped_lines; i++) {
            std::fprintf(stderr, "[client] linea demasiado larga descartada (mas de %d bytes)\n",
                         CLIENT_QUEUE_SIZE - 2);
        }
        bytes += r.taken;
        n -= r.taken;
    }
    return true;
}

void recv_worker() {
    auto chunk = std::make_unique<char[]>(CHUNK_SIZE);
    for (;;) {
        ssize_t n = recv(g_client.sd, chunk.get(), CHUNK_SIZE, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // After client_stop the shut-down socket ends the receive: the expected end.
            if (!g_client.running) return;
            connection_lost("recv", n == 0 ? ECONNRESET : errno);  // a close gets a meaningful cause
            return;
        }
        if (!queue_chunk(chunk.get(), static_cast<int>(n))) return;
    }
}

// The socket may take its time: the render thread only queues. A stop shuts
// the socket down, ending a blocked send.
void send_worker(int fd) {
    ClientState::Shared& shared = g_client.shared;
    for (;;) {
        std::string batch;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.to_send.wait(lock, [&] { return !g_client.sending || send_queue_unsent(shared.outgoing) > 0; });
            if (!g_client.sending) return;
            batch = send_queue_take(&shared.outgoing);
        }
        size_t sent = 0;
        while (sent < batch.size()) {
            const ssize_t n = send(fd, batch.data() + sent, batch.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (g_client.sending) connection_lost("client_sendall", errno);
                return;
            }
            sent += static_cast<size_t>(n);
            under_lock(shared.mutex, [&] {
                send_queue_sent(&shared.outgoing, static_cast<size_t>(n));
                shared.handed_to_socket += static_cast<unsigned long long>(n);
            });
        }
    }
}

// A thread of the session; one that cannot be made ends the process.
template <typename Body>
std::thread session_thread(Body body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        errno = e.code().value();
        fatal_perror("thrd_create");
    }
}

void start_sender() {
    g_client.sending = true;
    g_client.send_thread = session_thread([fd = g_client.sd] { send_worker(fd); });
}

void stop_sender() {
    under_lock(g_client.shared.mutex, [] { g_client.sending = false; });
    g_client.shared.to_send.notify_all();
}

// A line holding a NUL is malformed: kept, the NUL would end the handed-out
// text early and hide every line behind it. It is dropped whole, not with its
// NULs removed, which could join its pieces into a line the server never sent.
void drop_unfinished_line(ReceiveQueue* q) {
    const char* last = static_cast<const char*>(memrchr(q->data, '\n', q->size));
    q->size = last ? static_cast<int>(last - q->data) + 1 : 0;
    q->data[q->size] = '\0';
}

// The longest a connect waits on its socket before it looks at its stop again.
constexpr int CONNECT_STEP_MS = 50;

// False with errno set when the connect failed, did not finish by `deadline`
// (ETIMEDOUT) or was cancelled (ECANCELED).
bool await_connection(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (background_stop_requested()) {
            errno = ECANCELED;
            return false;
        }
        pollfd p = {fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), CONNECT_STEP_MS)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;  // the deadline check above reports it
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return false;
        if (error == 0) return true;
        errno = error;
        return false;
    }
}

// A name lookup on a thread of its own: the resolver cannot be stopped nor
// told a time limit, so a lookup that does not answer in time is left to
// finish by itself, with what it needs.
struct NameLookup {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    int rc = 0;
    int error = 0;
    in_addr address = {};
};

void look_up(const std::string& host, const std::shared_ptr<NameLookup>& lookup) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    const int error = errno;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->rc = rc;
    lookup->error = error;
    if (rc == 0) lookup->address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    if (found) freeaddrinfo(found);
    lookup->done = true;
    lookup->done_cv.notify_all();
}

// False with the report, in perror's form, when `host` does not resolve by
// `deadline` (cancelled: no report).
bool resolve_ipv4(const char* host, std::chrono::steady_clock::time_point deadline, in_addr* address,
                  std::string* failure) {
    auto lookup = std::make_shared<NameLookup>();
    try {
        std::thread([name = std::string(host), lookup] { look_up(name, lookup); }).detach();
    } catch (const std::system_error& e) {
        *failure = report_of("gethostbyname", e.code().value());
        return false;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->done) {
        if (background_stop_requested()) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            *failure = report_of("gethostbyname", ETIMEDOUT);
            return false;
        }
        lookup->done_cv.wait_for(lock, std::chrono::milliseconds(CONNECT_STEP_MS));
    }
    if (lookup->rc != 0) {
        *failure = lookup->rc == EAI_SYSTEM ? report_of("gethostbyname", lookup->error)
                                            : std::string("gethostbyname: ") + gai_strerror(lookup->rc);
        return false;
    }
    *address = lookup->address;
    return true;
}

// A pose or a chat line leaves at once instead of waiting for the previous
// one's acknowledgement; the kernel reports a silent peer dead after about
// CLIENT_DEAD_PEER_SECONDS: keepalive probes while the line is idle, the user
// timeout while sent bytes stay unacknowledged.
void keep_watch_on(int fd) {
    const int on = 1;
    const int idle = 10, interval = 5, probes = 4;
    const unsigned int user_timeout_ms = static_cast<unsigned int>(CLIENT_DEAD_PEER_SECONDS * 1000);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

// Closes the socket (if any); a cancelled connect has no report.
ConnectResult connect_failed(const char* step, int error, int fd = -1) {
    if (fd >= 0) close(fd);
    return {-1, error == ECANCELED ? "" : report_of(step, error)};
}

// Both within `timeout_ms`. Non-blocking only while connecting: a blocking
// connect to a host that never answers waits out the kernel's SYN retries,
// minutes long, and no stop reaches it.
ConnectResult connect_socket(const std::string& host, int port, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    ConnectResult r;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    if (!resolve_ipv4(host.c_str(), deadline, &address.sin_addr, &r.failure)) return r;
    if (background_stop_requested()) return r;
    // A port beyond 16 bits would silently reach another port.
    if (port <= 0 || port > 65535) return connect_failed("connect", EINVAL);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return connect_failed("socket", errno);
    // EINTR: the connection goes on being made, like EINPROGRESS.
    const bool under_way = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                           errno == EINPROGRESS || errno == EINTR;
    if (!under_way || !await_connection(fd, deadline)) return connect_failed("connect", errno, fd);
    // The receive thread and the sender block.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return connect_failed("fcntl", errno, fd);
    keep_watch_on(fd);
    return {fd, ""};
}

void queue_line(const char* text, bool pose) {
    if (!g_client.enabled || !text || !*text) return;
    ClientState::Shared& shared = g_client.shared;
    const bool queued = under_lock(shared.mutex, [&] { return send_queue_push(&shared.outgoing, text, pose); });
    if (queued) {
        shared.to_send.notify_one();
    } else {
        connection_lost("client_sendall", ENOBUFS);  // the server has stopped reading
    }
}

// A connect task's result nobody will take: its socket must not stay open.
void abandon_connect() {
    if (g_client.connect.task.ready()) {
        const ConnectResult r = g_client.connect.task.take();
        if (r.fd >= 0) close(r.fd);
    }
    g_client.connect.task.cancel();
}

}  // namespace

AppendResult receive_queue_append(ReceiveQueue* q, const char* bytes, int n) {
    AppendResult r = {0, 0};
    while (r.taken < n) {
        const char* p = bytes + r.taken;
        const int rest = n - r.taken;
        if (q->discarding) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', rest));
            if (!lf) {
                r.taken = n;
                break;
            }
            r.taken += static_cast<int>(lf - p) + 1;
            q->discarding = false;
            continue;
        }
        const int free_bytes = q->capacity - 1 - q->size;
        if (free_bytes > 0) {
            int take = std::min(rest, free_bytes);
            const char* nul = static_cast<const char*>(std::memchr(p, '\0', take));
            if (nul) take = static_cast<int>(nul - p);
            std::memcpy(q->data + q->size, p, take);
            q->size += take;
            q->data[q->size] = '\0';
            r.taken += take;
            if (nul) {
                r.taken++;
                drop_unfinished_line(q);
                q->discarding = true;
                continue;
            }
        }
        if (q->size < q->capacity - 1) continue;
        // Full. With complete lines waiting, the render thread will make room.
        if (std::memchr(q->data, '\n', q->size)) break;
        // One unfinished line fills the queue: it could never be handed out
        // and the receive thread would wait forever.
        q->size = 0;
        q->data[0] = '\0';
        q->discarding = true;
        r.dropped_lines++;
    }
    return r;
}

char* receive_queue_take_lines(ReceiveQueue* q, int* length, int max_bytes) {
    if (q->size <= 0) return nullptr;
    // The last line feed within the allowance, or else the first one: a line
    // longer than the allowance goes alone.
    const char* last = static_cast<const char*>(memrchr(q->data, '\n', std::min(q->size, std::max(max_bytes, 0))));
    if (!last) last = static_cast<const char*>(std::memchr(q->data, '\n', q->size));
    if (!last) return nullptr;
    const int len = static_cast<int>(last - q->data) + 1;
    char* text = static_cast<char*>(std::malloc(len + 1));
    if (!text) return nullptr;
    std::memcpy(text, q->data, len);
    text[len] = '\0';
    std::memmove(q->data, q->data + len, q->size - len);
    q->size -= len;
    q->data[q->size] = '\0';
    if (length) *length = len;
    return text;
}

void client_enable() { g_client.enabled = 1; }

void client_disable() { g_client.enabled = 0; }

void client_wait_out_losses(bool wait_out) { g_client.wait_out_losses = wait_out; }

void client_connect_begin(const char* host, int port, int timeout_ms) {
    abandon_connect();
    if (!g_client.enabled) {
        g_client.connect.state = ClientConnect::Connected;
        return;
    }
    ClientState::Connect& connect = g_client.connect;
    connect.failure.clear();
    connect.state = ClientConnect::Pending;
    const std::string target = host ? host : "";
    if (!connect.task.start([target, port, timeout_ms] { return connect_socket(target, port, timeout_ms); })) {
        connect.failure = report_of("thrd_create", EAGAIN);
        connect.state = ClientConnect::Failed;
    }
}

ClientConnect client_connect_poll() {
    ClientState::Connect& connect = g_client.connect;
    if (connect.state != ClientConnect::Pending || !connect.task.ready()) return connect.state;
    const ConnectResult r = connect.task.take();
    if (r.fd < 0) {
        connect.failure = r.failure.empty() ? report_of("connect", ECANCELED) : r.failure;
        return connect.state = ClientConnect::Failed;
    }
    g_client.sd = r.fd;
    g_client.lost = false;
    start_sender();
    return connect.state = ClientConnect::Connected;
}

const std::string& client_connect_failure() { return g_client.connect.failure; }

void client_connect_cancel() {
    if (g_client.connect.state != ClientConnect::Pending) return;
    abandon_connect();
    g_client.connect.state = ClientConnect::Failed;
    g_client.connect.failure = report_of("connect", ECANCELED);
}

void client_connect(const char* host, int port) { client_connect_within(host, port, CLIENT_CONNECT_TIMEOUT_MS); }

void client_connect_within(const char* host, int port, int timeout_ms) {
    client_connect_begin(host, port, timeout_ms);
    while (client_connect_poll() == ClientConnect::Pending) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (g_client.connect.state == ClientConnect::Failed) {
        std::fprintf(stderr, "%s\n", g_client.connect.failure.c_str());
        fatal_exit(1);
    }
}

void client_start() {
    if (!g_client.enabled) return;
    g_client.queue_storage = std::make_unique<char[]>(CLIENT_QUEUE_SIZE);  // zero-filled
    ClientState::Shared& shared = g_client.shared;
    under_lock(shared.mutex, [&] {
        shared.incoming = {g_client.queue_storage.get(), 0, CLIENT_QUEUE_SIZE, false};
        shared.arrivals = Arrivals{};
        shared.handed_to_socket = 0;
        shared.lost_at = -1.0;
    });
    g_client.watch = SilenceWatch{};
    g_client.silence_told = false;
    g_client.running = true;
    g_client.recv_thread = session_thread(recv_worker);
}

void client_stop() {
    if (!g_client.enabled) return;
    abandon_connect();
    // Under the lock, so that threads about to wait for room or lines see it.
    under_lock(g_client.shared.mutex, [] { g_client.running = false; });
    g_client.shared.room.notify_all();
    stop_sender();
    // close() does not wake a blocked recv() or send(); shutdown() does.
    if (g_client.sd >= 0) shutdown(g_client.sd, SHUT_RDWR);
    if (g_client.recv_thread.joinable()) g_client.recv_thread.join();
    if (g_client.send_thread.joinable()) g_client.send_thread.join();
    if (g_client.sd >= 0) close(g_client.sd);
    g_client.sd = -1;
    ClientState::Shared& shared = g_client.shared;
    under_lock(shared.mutex, [&] {
        shared.incoming = {};
        shared.outgoing = {};
    });
    g_client.queue_storage.reset();
    g_client.lost = false;
}

bool client_connection_lost() { return g_client.lost.load(); }

std::string client_loss_report() {
    return under_lock(g_client.shared.mutex, [] { return g_client.shared.loss_report; });
}

double client_reconnect_delay(int attempt) {
    double at = 0.0;
    for (int i = 1; i <= attempt; i++) at += backoff_pause(i);
    return at;
}

void client_send(const char* text) { queue_line(text, false); }

size_t client_unsent_bytes() {
    return under_lock(g_client.shared.mutex, [] { return send_queue_unsent(g_client.shared.outgoing); });
}

bool send_queue_push(SendQueue* q, std::string_view line, bool pose) {
    const bool replacing = pose && q->pose_at != std::string::npos;
    const size_t unsent = send_queue_unsent(*q) - (replacing ? q->pose_length : 0) + line.size();
    if (unsent > CLIENT_SEND_LIMIT) return false;
    if (replacing) {
        q->lines.replace(q->pose_at, q->pose_length, line);
    } else {
        if (pose) q->pose_at = q->lines.size();
        q->lines.append(line);
    }
    if (pose) q->pose_length = line.size();
    return true;
}

std::string send_queue_take(SendQueue* q) {
    std::string batch = std::move(q->lines);
    *q = SendQueue{.in_flight = q->in_flight + batch.size()};
    return batch;
}

void send_queue_sent(SendQueue* q, size_t bytes) { q->in_flight -= std::min(bytes, q->in_flight); }

size_t send_queue_unsent(const SendQueue& q) { return q.lines.size() + q.in_flight; }

char* client_recv() {
    if (!g_client.enabled) return nullptr;
    ClientState::Shared& shared = g_client.shared;
    ReceiveQueue& q = shared.incoming;
    char* text = under_lock(shared.mutex, [&] {
        return q.data ? receive_queue_take_lines(&q, nullptr, CLIENT_RECV_FRAME_BYTES) : nullptr;
    });
    if (text) shared.room.notify_one();
    return text;
}

void client_version(int version) { client_send(("V," + std::to_string(version) + "\n").c_str()); }

void client_identify(const char* token) {
    if (!g_client.enabled || !token || !*token || std::strpbrk(token, ",\r\n")) return;
    client_send((std::string("A,") + token + "\n").c_str());
}

void client_position(float x, float y, float z, float yaw, float pitch) {
    if (!g_client.enabled) return;
    // Single precision on purpose: the threshold is tuned to float poses.
    ClientState::Pose& last = g_client.last_pose;
    const float d = (last.x - x) * (last.x - x) + (last.y - y) * (last.y - y) + (last.z - z) * (last.z - z) +
                    (last.yaw - yaw) * (last.yaw - yaw) + (last.pitch - pitch) * (last.pitch - pitch);
    if (static_cast<double>(d) < SAME_POSE) return;
    last = {x, y, z, yaw, pitch};
    char line[MESSAGE_SIZE];
    std::snprintf(line, sizeof line, "P,%.2f,%.2f,%.2f,%.2f,%.2f\n", x, y, z, yaw, pitch);
    queue_line(line, true);
}

void client_talk(const char* text) {
    if (!g_client.enabled || !text || !*text) return;
    // A line feed would end the chat line early and start a message of its own.
    const int length = static_cast<int>(std::strcspn(text, "\n"));
    char line[MESSAGE_SIZE];
    std::snprintf(line, sizeof line, "T,%.*s\n", std::min(length, MESSAGE_SIZE - 4), text);
    client_send(line);
}

int client_queued_bytes() {
    return under_lock(g_client.shared.mutex, [] { return g_client.shared.incoming.size; });
}

void client_forget_last_pose() { g_client.last_pose = {}; }

int client_round_trip_ms() {
    if (!g_client.enabled || g_client.sd < 0) return -1;
    tcp_info info = {};
    socklen_t length = sizeof info;
    if (getsockopt(g_client.sd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
    return static_cast<int>((info.tcpi_rtt + 500) / 1000);
}

void arrivals_note(Arrivals* a, double now, int lines) {
    if (lines <= 0) return;
    if (a->first < 0.0) a->first = now;
    a->last = now;
    const auto second = static_cast<long long>(std::floor(now));
    const int slot = static_cast<int>(second % TALK_WINDOW_SECONDS);
    if (a->second[slot] != second) {
        a->second[slot] = second;
        a->lines[slot] = 0;
    }
    a->lines[slot] += lines;
}

bool arrivals_talking(const Arrivals& a) {
    if (a.last < 0.0) return false;
    const auto newest = static_cast<long long>(std::floor(a.last));
    int lines = 0;
    for (int i = 0; i < TALK_WINDOW_SECONDS; i++) {
        if (a.second[i] > newest - TALK_WINDOW_SECONDS) lines += a.lines[i];
    }
    return lines >= TALK_WINDOW_SECONDS;
}

SilenceVerdict silence_judge(SilenceWatch* watch, const Arrivals& arrivals, double now, size_t pending,
                             unsigned long long acknowledged) {
    if (pending == 0) {
        watch->stall_since = -1.0;
    } else if (watch->stall_since < 0.0 || acknowledged != watch->acknowledged) {
        watch->stall_since = now;  // the socket is taking the lines
    }
    watch->acknowledged = acknowledged;
    const double stalled = watch->stall_since < 0.0 ? 0.0 : now - watch->stall_since;
    const double quiet = arrivals_talking(arrivals) ? now - arrivals.last : 0.0;
    const double silent = std::max(stalled, quiet);
    return {silent >= CLIENT_SILENCE_SECONDS ? silent : 0.0, stalled >= CLIENT_DEAD_PEER_SECONDS};
}

double client_silence_seconds() {
    if (!g_client.enabled || !g_client.running || g_client.lost) return 0.0;
    int in_kernel = 0;
    if (ioctl(g_client.sd, SIOCOUTQ, &in_kernel) != 0) in_kernel = 0;
    ClientState::Shared& shared = g_client.shared;
    Arrivals arrivals;
    size_t unsent = 0;
    unsigned long long handed = 0;
    under_lock(shared.mutex, [&] {
        arrivals = shared.arrivals;
        unsent = send_queue_unsent(shared.outgoing);
        handed = shared.handed_to_socket;
    });
    const auto waiting = static_cast<unsigned long long>(std::max(in_kernel, 0));
    const SilenceVerdict verdict =
        silence_judge(&g_client.watch, arrivals, clock_seconds(), unsent + waiting, handed - std::min(handed, waiting));
    if (verdict.lost) {
        connection_lost("client_sendall", ETIMEDOUT);
        return 0.0;
    }
    const bool silent = verdict.silent_seconds > 0.0;
    if (silent != g_client.silence_told) {
        g_client.silence_told = silent;
        std::printf(silent ? "[client] sin respuesta del servidor\n" : "[client] el servidor responde de nuevo\n");
    }
    return verdict.silent_seconds;
}

bool client_session_held() {
    ClientState::Shared& shared = g_client.shared;
    return under_lock(shared.mutex, [&] {
        const double end = shared.lost_at >= 0.0 ? shared.lost_at : clock_seconds();
        return shared.arrivals.first >= 0.0 && end - shared.arrivals.first >= CLIENT_HELD_SECONDS;
    });
}
