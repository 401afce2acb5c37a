#include "client.h"
#include "client_internal.h"

#include "base.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Most bytes the receive thread takes from the socket at a time.
constexpr int CHUNK_SIZE = 4095;
constexpr int MESSAGE_SIZE = 1024;
// Squared pose distance (positions and angles mixed) below which a pose
// counts as unchanged.
constexpr double SAME_POSE = 0.0001;

int g_client_enabled = 0;
int g_sd = -1;
std::atomic<bool> g_running{false};
std::unique_ptr<char[]> g_queue_storage;
ReceiveQueue g_queue = {};  // guarded by `g_mutex`
std::mutex g_mutex;
std::condition_variable g_room;  // lines were taken out, or the session stops
std::thread g_recv_thread;
// Last pose sent; survives sessions on purpose.
float g_px = 0, g_py = 0, g_pz = 0, g_prx = 0, g_pry = 0;

// Hands one received chunk to the queue, waiting (outside the lock) while the
// queue is full of lines the render thread has not taken yet. False when the
// session stopped meanwhile.
bool queue_chunk(const char* bytes, int n) {
    while (n > 0) {
        AppendResult r;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_room.wait(lock, [] { return !g_running || g_queue.size < g_queue.capacity - 1; });
            if (!g_running) return false;
            r = receive_queue_append(&g_queue, bytes, n);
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
        ssize_t n = recv(g_sd, chunk.get(), CHUNK_SIZE, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // After client_stop the shut-down socket ends the receive: the expected end.
            if (!g_running) return;
            if (n == 0) errno = ECONNRESET;  // the server closed: give perror a meaningful cause
            fatal_perror("recv");
        }
        if (!queue_chunk(chunk.get(), static_cast<int>(n))) return;
    }
}

// Takes the unfinished last line back out of the queue. A line holding a NUL
// is malformed: were it kept, the NUL would end the handed-out text early and
// hide every line behind it. It is dropped whole rather than with its NULs
// removed, which could join its pieces into a line the server never sent.
void drop_unfinished_line(ReceiveQueue* q) {
    const char* last = static_cast<const char*>(memrchr(q->data, '\n', q->size));
    q->size = last ? static_cast<int>(last - q->data) + 1 : 0;
    q->data[q->size] = '\0';
}

// Waits for the connect under way on `fd` to finish; false with errno set
// when it failed or did not finish within `timeout_ms` (ETIMEDOUT).
bool await_connection(int fd, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p = {fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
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

// IPv4 address of `host`; a failure is reported like perror does and is fatal.
in_addr resolve_ipv4(const char* host) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0) {
        if (rc == EAI_SYSTEM) fatal_perror("gethostbyname");
        std::fprintf(stderr, "gethostbyname: %s\n", gai_strerror(rc));
        fatal_exit(1);
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    return reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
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
            int take = rest < free_bytes ? rest : free_bytes;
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
        // One unfinished line fills the whole queue: it could never be handed
        // out and the receive thread would wait for room forever.
        q->size = 0;
        q->data[0] = '\0';
        q->discarding = true;
        r.dropped_lines++;
    }
    return r;
}

char* receive_queue_take_lines(ReceiveQueue* q, int* length, int max_bytes) {
    if (q->size <= 0) return nullptr;
    // The last line feed within the allowance, or else the first one: a
    // line longer than the allowance goes alone.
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

void client_enable() { g_client_enabled = 1; }

void client_disable() { g_client_enabled = 0; }

void client_connect(const char* host, int port) { client_connect_within(host, port, CLIENT_CONNECT_TIMEOUT_MS); }

void client_connect_within(const char* host, int port, int timeout_ms) {
    if (!g_client_enabled) return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr = resolve_ipv4(host);
    // A port beyond 16 bits would silently reach another port.
    if (port <= 0 || port > 65535) {
        errno = EINVAL;
        fatal_perror("connect");
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Non-blocking only while connecting: a blocking connect to a host that
    // never answers waits out the kernel's SYN retries, minutes long.
    g_sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (g_sd < 0) fatal_perror("socket");
    // EINTR: the connection goes on being made, like EINPROGRESS.
    if (connect(g_sd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 && errno != EINPROGRESS &&
        errno != EINTR) {
        fatal_perror("connect");
    }
    if (!await_connection(g_sd, timeout_ms)) fatal_perror("connect");
    // The receive thread and the sends block.
    const int flags = fcntl(g_sd, F_GETFL);
    if (flags < 0 || fcntl(g_sd, F_SETFL, flags & ~O_NONBLOCK) < 0) fatal_perror("fcntl");
}

void client_start() {
    if (!g_client_enabled) return;
    g_queue_storage = std::make_unique<char[]>(CLIENT_QUEUE_SIZE);  // zero-filled
    under_lock(g_mutex, [] { g_queue = {g_queue_storage.get(), 0, CLIENT_QUEUE_SIZE, false}; });
    g_running = true;
    try {
        g_recv_thread = std::thread(recv_worker);
    } catch (const std::system_error& e) {
        errno = e.code().value();
        fatal_perror("thrd_create");
    }
}

void client_stop() {
    if (!g_client_enabled) return;
    // Under the lock, so that a receive thread about to wait for room sees it.
    under_lock(g_mutex, [] { g_running = false; });
    g_room.notify_all();
    // close() does not wake a blocked recv(); shutdown() does.
    if (g_sd >= 0) shutdown(g_sd, SHUT_RDWR);
    if (g_recv_thread.joinable()) g_recv_thread.join();
    if (g_sd >= 0) close(g_sd);
    g_sd = -1;
    under_lock(g_mutex, [] { g_queue = {}; });
    g_queue_storage.reset();
}

void client_send(const char* text) {
    if (!g_client_enabled || !text) return;
    const size_t length = std::strlen(text);
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = send(g_sd, text + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            fatal_perror("client_sendall");
        }
        sent += static_cast<size_t>(n);
    }
}

char* client_recv() {
    if (!g_client_enabled) return nullptr;
    char* text = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_queue.data) return nullptr;
        text = receive_queue_take_lines(&g_queue, nullptr, CLIENT_RECV_FRAME_BYTES);
    }
    if (text) g_room.notify_one();
    return text;
}

void client_version(int version) {
    if (!g_client_enabled) return;
    char line[MESSAGE_SIZE];
    std::snprintf(line, sizeof line, "V,%d\n", version);
    client_send(line);
}

void client_identify(const char* token) {
    if (!g_client_enabled || !token || !*token || std::strpbrk(token, ",\r\n")) return;
    const std::string line = std::string("A,") + token + "\n";
    client_send(line.c_str());
}

void client_position(float x, float y, float z, float yaw, float pitch) {
    if (!g_client_enabled) return;
    // Single precision on purpose: the threshold is tuned to float poses.
    const float d = (g_px - x) * (g_px - x) + (g_py - y) * (g_py - y) + (g_pz - z) * (g_pz - z) +
                    (g_prx - yaw) * (g_prx - yaw) + (g_pry - pitch) * (g_pry - pitch);
    if (static_cast<double>(d) < SAME_POSE) return;
    g_px = x;
    g_py = y;
    g_pz = z;
    g_prx = yaw;
    g_pry = pitch;
    char line[MESSAGE_SIZE];
    std::snprintf(line, sizeof line, "P,%.2f,%.2f,%.2f,%.2f,%.2f\n", x, y, z, yaw, pitch);
    client_send(line);
}

void client_talk(const char* text) {
    if (!g_client_enabled || !text || !*text) return;
    // A line feed would end the chat line early and start a message of its own.
    const int length = static_cast<int>(std::strcspn(text, "\n"));
    char line[MESSAGE_SIZE];
    std::snprintf(line, sizeof line, "T,%.*s\n", length < MESSAGE_SIZE - 4 ? length : MESSAGE_SIZE - 4, text);
    client_send(line);
}

int client_queued_bytes() { return under_lock(g_mutex, [] { return g_queue.size; }); }

void client_forget_last_pose() { g_px = g_py = g_pz = g_prx = g_pry = 0; }
