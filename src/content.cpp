/*
 * HTTP access to the content server through libcurl easy handles, plus helpers around it. The base
 * URL is read once, from QUILLMERE_CONTENT_URL or a local default, with trailing slashes removed.
 * content_fetch collects a response in a growing HttpBuffer through write_cb. content_download
 * streams into a ".part" file and renames it into place only after a successful transfer. Small
 * scanners pull quoted string values out of JSON-like text by searching, without a parser, and
 * Poller runs a body on its own thread at a fixed period until stop wakes it and joins it.
 */
#include "content.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* DEFAULT_CONTENT_URL = "http://127.0.0.1:8080";
std::string g_base_url;
bool g_base_url_read = false;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

void apply_settings(CURL* curl, const char* url, const TransferSettings& s) {
    curl_easy_setopt(curl, CURLOPT_URL, url);
    if (s.timeout > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, s.timeout);
    if (s.connect_timeout > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, s.connect_timeout);
    if (s.no_signal) curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, s.follow_redirects ? 1L : 0L);
}

// transferred records only curl's own success. The response code is read separately and is 0 when
// no response arrived.
TransferResult perform(CURL* curl) {
    TransferResult result = {};
    result.transferred = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

}  // namespace

const char* content_base_url() {
    // The first call settles the URL, and an empty variable counts as unset. A
    // content_set_base_url made earlier overrides the environment entirely.
    if (!g_base_url_read) {
        const char* value = std::getenv("QUILLMERE_CONTENT_URL");
        content_set_base_url(value && *value ? value : DEFAULT_CONTENT_URL);
    }
    return g_base_url.c_str();
}

void content_set_base_url(const char* url) {
    g_base_url = url;
    while (!g_base_url.empty() && g_base_url.back() == '/') g_base_url.pop_back();
    g_base_url_read = true;
}

// libcurl write callback: returning anything other than size * count aborts the transfer, which is
// how an allocation failure is reported. The extra byte keeps data NUL-terminated for the text
// scanners.
size_t write_cb(char* bytes, size_t size, size_t count, void* target) {
    auto* buffer = static_cast<HttpBuffer*>(target);
    const size_t n = size * count;
    char* grown = static_cast<char*>(std::realloc(buffer->data, buffer->length + n + 1));
    if (!grown) return 0;
    std::memcpy(grown + buffer->length, bytes, n);
    buffer->data = grown;
    buffer->length += n;
    buffer->data[buffer->length] = '\0';
    return n;
}

void http_buffer_free(HttpBuffer* buffer) {
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->length = 0;
}

TransferResult content_fetch(const char* url, const char* form_body, const TransferSettings& settings,
                             HttpBuffer* buffer, bool body_required) {
    *buffer = HttpBuffer{};
    CurlHandle curl(curl_easy_init());
    if (!curl) return TransferResult{};
    apply_settings(curl.get(), url, settings);
    if (form_body) curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, buffer);
    TransferResult result = perform(curl.get());
    // A successful reply with an empty body leaves data null because write_cb never ran; with
    // body_required it is turned into a failed transfer, and the status stays readable.
    if (!result.ok() || (body_required && !buffer->data)) {
        http_buffer_free(buffer);
        if (result.ok()) result.transferred = false;  // a required body is missing
    }
    return result;
}

TransferResult content_download(const char* url, const char* path, const TransferSettings& settings) {
    // Writing to a sibling ".part" file means the final path only ever appears complete; an
    // interrupted transfer leaves at most the ".part" file.
    std::string partial = std::string(path) + ".part";
    TransferResult result = {};
    {
        FilePtr file(std::fopen(partial.c_str(), "wb"));
        if (!file) return result;
        CurlHandle curl(curl_easy_init());
        if (curl) {
            apply_settings(curl.get(), url, settings);
            // With no write callback set, libcurl writes the body to this FILE* with fwrite.
            curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file.get());
            result = perform(curl.get());
        }
        // A flush error such as a full disk fails the download even when curl succeeded. The file
        // closes at the end of this block, before the rename.
        if (std::fflush(file.get()) != 0) result.transferred = false;
    }
    // On any failure the partial file is removed, so the destination holds either its old content
    // or a complete new file.
    if (!result.ok() || std::rename(partial.c_str(), path) != 0) {
        std::remove(partial.c_str());
        if (result.ok()) result.transferred = false;
    }
    return result;
}

std::string form_encode(const char* value) {
    std::string encoded;
    // Percent-encodes every byte except the unreserved characters; an allocation failure yields an
    // empty string.
    if (char* escaped = curl_easy_escape(nullptr, value, 0)) {
        encoded = escaped;
        curl_free(escaped);
    }
    return encoded;
}

// Finds the first quoted `key` anywhere in the text, then the next colon after it, and returns
// where the value starts once the given whitespace is skipped. snprintf cuts the quoted pattern to
// key_capacity - 1 bytes.
const char* scan_quoted_key(const char* text, const char* key, size_t key_capacity, const char* whitespace) {
    if (!text || key_capacity < 3) return nullptr;
    std::unique_ptr<char[]> pattern(new char[key_capacity]);
    std::snprintf(pattern.get(), key_capacity, "\"%s\"", key);
    const char* at = std::strstr(text, pattern.get());
    if (!at) return nullptr;
    const char* colon = std::strchr(at + std::strlen(pattern.get()), ':');
    if (!colon) return nullptr;
    const char* value = colon + 1;
    while (*value && std::strchr(whitespace, *value)) value++;
    return value;
}

bool scan_manifest_version(const char* manifest, const char* key, size_t key_capacity, char* version,
                           size_t version_capacity) {
    if (!manifest || !key || key_capacity < 3 || version_capacity == 0) return false;
    std::string pattern = std::string("\"") + key + "\"";
    if (pattern.size() > key_capacity - 1) pattern.resize(key_capacity - 1);
    const char* at = std::strstr(manifest, pattern.c_str());
    if (!at) return false;
    // The version belongs to this name only when it comes before the object closes.
    const char* brace = std::strchr(at, '}');
    const char* member = std::strstr(at, "\"version\"");
    if (!brace || !member || brace < member) return false;
    // sizeof counts the NUL, which gives exactly the room for the quoted pattern.
    const char* value = scan_quoted_key(member, "version", sizeof "\"version\"", "\t\n ");
    // A number is not a version.
    return read_string_value(value, version, version_capacity) && version[0] != '\0';
}

bool read_string_value(const char* value, char* dest, size_t capacity) {
    // Only a quoted value is accepted. An unterminated string runs to the end of the text, and a
    // longer string is cut to capacity - 1 bytes.
    if (!value || *value != '"' || capacity == 0) return false;
    const char* start = value + 1;
    const char* end = std::strchr(start, '"');
    size_t n = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(dest, start, n);
    dest[n] = '\0';
    return true;
}

int cache_dir_usable(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return -1;
    return 0;
}

int cache_dir_prepare(const char* path) {
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
    return cache_dir_usable(path);
}

bool safe_file_name(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strchr(name, '/') && !std::strchr(name, '\\');
}

bool Poller::start(std::function<void()> body, std::chrono::milliseconds period) {
    // exchange makes a second start fail while the poller runs, so a second thread is never
    // spawned.
    if (running_.exchange(true)) return false;
    try {
        thread_ = std::thread([this, body = std::move(body), period] {
            while (running_.load()) {
                body();
                // The body runs first and then the period elapses. sleep_for returns false as soon
                // as stop clears the flag, so stop need not wait out a full period.
                if (!sleep_for(period)) break;
            }
        });
    } catch (const std::system_error&) {
        // Thread creation failed; the flag is cleared so that a later start may try again.
        running_ = false;
        return false;
    }
    return true;
}

void Poller::stop() {
    {
        // Clearing the flag under the mutex keeps it from landing between sleep_for's predicate
        // check and its wait, which would miss the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool Poller::sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wakeups; the wait ends at the timeout or when running_
    // turns false.
    wake_.wait_for(lock, duration, [this] { return !running_.load(); });
    return running_.load();
}
