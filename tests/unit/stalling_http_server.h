// A loopback HTTP server for tests of pollers: answers manifest requests at
// once and holds every other request until the test releases it.
#pragma once

#include "loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Answers the manifest at once and holds every other request until released.
class StallingServer {
public:
    explicit StallingServer(std::string manifest) : manifest_(std::move(manifest)) {
        const LoopbackListener listener = listen_on_loopback(4);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer() {
        release();
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool wait_until_stalled() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return stalled_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void serve() {
        for (;;) {
            int conn = accept(listener_, nullptr, nullptr);
            if (conn < 0) return;
            std::string request;
            char chunk[1024];
            ssize_t n;
            while (request.find("\r\n\r\n") == std::string::npos && (n = recv(conn, chunk, sizeof chunk, 0)) > 0) {
                request.append(chunk, static_cast<size_t>(n));
            }
            std::string answer = "HTTP/1.1 404 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            const std::string target = request.substr(0, request.find(" HTTP/"));
            if (target.find("/manifest") != std::string::npos) {
                answer = "HTTP/1.1 200 X\r\nContent-Length: " + std::to_string(manifest_.size()) +
                         "\r\nConnection: close\r\n\r\n" + manifest_;
            } else {
                std::unique_lock<std::mutex> lock(mutex_);
                stalled_ = true;
                changed_.notify_all();
                // Released by the test, or after a while so that a fault cannot hang the test.
                changed_.wait_for(lock, std::chrono::seconds(2), [this] { return released_; });
            }
            send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(conn);
        }
    }

    std::string manifest_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stalled_ = false;
    bool released_ = false;
};

