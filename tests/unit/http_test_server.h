// A one-thread HTTP server on loopback for tests: answers every request with
// the response the test set (or the one set for its path), and keeps the
// requests it received.
#pragma once

#include "loopback.h"

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class HttpTestServer {
public:
    HttpTestServer() {
        const LoopbackListener listener = listen_on_loopback(8);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpTestServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }

    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Full answers: status line text and body; `cut_after` > 0 sends only that
    // many body bytes of a longer announced length, then closes.
    void respond(int status, const std::string& body, size_t cut_after = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        body_ = body;
        cut_after_ = cut_after;
    }
    // Answer for one path (the request target without its query), taking
    // precedence over the general answer of respond().
    void respond_to(const std::string& path, int status, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        by_path_[path] = Answer{status, body};
    }
    // Answer for one path sent byte for byte as given (status line, headers
    // and body), then the connection closes: for redirects and for bodies
    // that announce no length.
    void respond_raw_to(const std::string& path, const std::string& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        by_path_[path] = Answer{0, answer, true};
    }
    // Method and target of every request so far, such as "POST /login".
    std::vector<std::string> request_lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_lines_;
    }
    std::string last_request() {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }
    std::string last_body() {
        std::string r = last_request();
        size_t at = r.find("\r\n\r\n");
        return at == std::string::npos ? "" : r.substr(at + 4);
    }

private:
    void serve() {
        for (;;) {
            int conn = accept(listener_, nullptr, nullptr);
            if (conn < 0) return;
            std::string request = read_request(conn);
            int status;
            std::string body;
            size_t cut;
            bool raw = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                request_ = request;
                const std::string line = request.substr(0, request.find(" HTTP/"));
                request_lines_.push_back(line);
                status = status_;
                body = body_;
                cut = cut_after_;
                const std::string target = line.substr(line.find(' ') + 1);  // whole line when no blank
                auto it = by_path_.find(target.substr(0, target.find('?')));
                if (it != by_path_.end()) {
                    status = it->second.status;
                    body = it->second.body;
                    cut = 0;
                    raw = it->second.raw;
                }
            }
            if (raw) {
                send_all(conn, body);
                close(conn);
                continue;
            }
            std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            send_all(conn, head + (cut ? body.substr(0, cut) : body));
            close(conn);
        }
    }
    static void send_all(int conn, const std::string& answer) {
        for (size_t sent = 0; sent < answer.size();) {
            const ssize_t n = send(conn, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    static std::string read_request(int conn) {
        std::string data;
        char chunk[4096];
        size_t body_start = std::string::npos;
        size_t wanted = 0;
        for (;;) {
            ssize_t n = recv(conn, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            data.append(chunk, static_cast<size_t>(n));
            if (body_start == std::string::npos) {
                body_start = data.find("\r\n\r\n");
                if (body_start == std::string::npos) continue;
                body_start += 4;
                size_t cl = data.find("Content-Length: ");
                wanted = cl == std::string::npos ? 0 : std::stoul(data.substr(cl + 16));
            }
            if (data.size() >= body_start + wanted) break;
        }
        return data;
    }

    struct Answer {
        int status;
        std::string body;
        bool raw = false;
    };

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    size_t cut_after_ = 0;
    std::string request_;
    std::map<std::string, Answer> by_path_;
    std::vector<std::string> request_lines_;
};
