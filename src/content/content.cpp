#include "content.h"

#include "background.h"
#include "base.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

constexpr const char* DEFAULT_CONTENT_URL = "http://127.0.0.1:8080";
constexpr const char* ALLOWED_PROTOCOLS = "http,https";
constexpr long MAX_REDIRECTS = 5;
// How long a transfer waits on its sockets before the progress callback runs
// again: it bounds how late a stop is seen.
constexpr int WAIT_STEP_MS = 50;

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// The base URL is read once, by the first thread that asks (start-up reads it
// before any poller starts).
struct ContentState {
    std::once_flag base_url_read;
    std::string base_url;  // written once under base_url_read (or by the tests before any thread reads it)
};
ContentState g_content;

struct FileSink {
    FILE* file;
    size_t written;
    size_t max_bytes;
};

size_t file_write_cb(char* bytes, size_t size, size_t count, void* target) {
    auto* sink = static_cast<FileSink*>(target);
    const size_t n = size * count;
    if (n > sink->max_bytes - sink->written) return 0;
    const size_t written = std::fwrite(bytes, 1, n, sink->file);
    sink->written += written;
    return written;
}

// Progress callback of transfers made on a background thread; non-zero aborts.
int report_or_abort(void*, curl_off_t download_total, curl_off_t download_now, curl_off_t, curl_off_t) {
    background_report_progress(download_now, download_total);
    return background_stop_requested() ? 1 : 0;
}

template <typename T>
bool set_option(CURL* curl, CURLoption option, T value) {
    return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

// False when a setting did not take: the transfer must then not run at all,
// rather than unbounded or unrestricted.
bool apply_settings(CURL* curl, const char* url, const char* form_body, const TransferSettings& s,
                    curl_write_callback write, void* target) {
    bool ok = set_option(curl, CURLOPT_URL, url);
    if (s.timeout > 0) ok = ok && set_option(curl, CURLOPT_TIMEOUT, s.timeout);
    if (s.connect_timeout > 0) ok = ok && set_option(curl, CURLOPT_CONNECTTIMEOUT, s.connect_timeout);
    if (s.stall_seconds > 0) {
        // Slower than this on average over the whole span is fewer than STALLED_BYTES in it.
        ok = ok && set_option(curl, CURLOPT_LOW_SPEED_LIMIT, (STALLED_BYTES + s.stall_seconds - 1) / s.stall_seconds);
        ok = ok && set_option(curl, CURLOPT_LOW_SPEED_TIME, s.stall_seconds);
    }
    if (s.no_signal) ok = ok && set_option(curl, CURLOPT_NOSIGNAL, 1L);
    ok = ok && set_option(curl, CURLOPT_FOLLOWLOCATION, s.follow_redirects ? 1L : 0L);
    ok = ok && set_option(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    ok = ok && set_option(curl, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    ok = ok && set_option(curl, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    // Refuses an announced length up front; the writers stop a body that does not announce one.
    ok = ok && set_option(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.max_bytes));
    if (background_thread()) {
        ok = ok && set_option(curl, CURLOPT_XFERINFOFUNCTION, report_or_abort);
        ok = ok && set_option(curl, CURLOPT_NOPROGRESS, 0L);
    }
    if (form_body) ok = ok && set_option(curl, CURLOPT_POSTFIELDS, form_body);
    ok = ok && set_option(curl, CURLOPT_WRITEFUNCTION, write);
    return ok && set_option(curl, CURLOPT_WRITEDATA, target);
}

// Its own multi handle: curl_easy_perform looks at a stalled transfer only
// once a second, too seldom for a prompt stop.
TransferResult perform(CURL* curl) {
    TransferResult result = {};
    MultiHandle multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return result;
    int active = 1;
    while (active > 0) {
        if (curl_multi_perform(multi.get(), &active) != CURLM_OK) break;
        if (active > 0 && curl_multi_poll(multi.get(), nullptr, 0, WAIT_STEP_MS, nullptr) != CURLM_OK) break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) result.transferred = message->data.result == CURLE_OK;
    }
    curl_multi_remove_handle(multi.get(), curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

// Not ok, without running, when the transfer cannot be set up.
TransferResult transfer(const char* url, const char* form_body, const TransferSettings& settings,
                        curl_write_callback write, void* target) {
    CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl || !apply_settings(curl.get(), url, form_body, settings, write, target)) return TransferResult{};
    return perform(curl.get());
}

void set_base_url(const char* url) {
    std::string& base = g_content.base_url;
    base = url;
    while (!base.empty() && base.back() == '/') base.pop_back();
}

}  // namespace

const char* content_base_url() {
    std::call_once(g_content.base_url_read, [] {
        const char* value = std::getenv("QUILLMERE_CONTENT_URL");
        set_base_url(value && *value ? value : DEFAULT_CONTENT_URL);
    });
    return g_content.base_url.c_str();
}

void content_set_base_url(const char* url) {
    std::call_once(g_content.base_url_read, [] {});
    set_base_url(url);
}

size_t write_cb(char* bytes, size_t size, size_t count, void* target) {
    auto* buffer = static_cast<HttpBuffer*>(target);
    const size_t n = size * count;
    if (buffer->length > buffer->max_length || n > buffer->max_length - buffer->length) return 0;
    // Doubled, not grown by each piece: a body of many pieces would otherwise
    // be copied over and over.
    const size_t needed = buffer->length + n + 1;
    if (needed > buffer->capacity) {
        const size_t capacity = std::max(needed, std::min(buffer->capacity * 2, buffer->max_length + 1));
        char* grown = static_cast<char*>(std::realloc(buffer->data, capacity));
        if (!grown) return 0;
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    std::memcpy(buffer->data + buffer->length, bytes, n);
    buffer->length += n;
    buffer->data[buffer->length] = '\0';
    return n;
}

void http_buffer_free(HttpBuffer* buffer) {
    std::free(buffer->data);
    *buffer = HttpBuffer{nullptr, 0, buffer->max_length};
}

TransferResult content_fetch(const char* url, const char* form_body, const TransferSettings& settings,
                             HttpBuffer* buffer, bool body_required) {
    *buffer = HttpBuffer{nullptr, 0, settings.max_bytes};
    TransferResult result = transfer(url, form_body, settings, write_cb, buffer);
    if (!result.ok() || (body_required && !buffer->data)) {
        http_buffer_free(buffer);
        if (result.ok()) result.transferred = false;  // a required body is missing
    }
    return result;
}

TransferResult content_download(const char* url, const char* path, const TransferSettings& settings) {
    std::string partial = std::string(path) + ".part";
    TransferResult result = {};
    {
        FilePtr file(std::fopen(partial.c_str(), "wb"));
        if (!file) return result;
        FileSink sink = {file.get(), 0, settings.max_bytes};
        result = transfer(url, nullptr, settings, file_write_cb, &sink);
        if (std::fflush(file.get()) != 0) result.transferred = false;
    }
    if (!result.ok() || std::rename(partial.c_str(), path) != 0) {
        std::remove(partial.c_str());
        if (result.ok()) result.transferred = false;
    }
    return result;
}

std::string form_encode(const char* value) {
    std::string encoded;
    if (char* escaped = curl_easy_escape(nullptr, value, 0)) {
        encoded = escaped;
        curl_free(escaped);
    }
    return encoded;
}
