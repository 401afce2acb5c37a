// Conventions shared by everything that talks to the content server: the base
// URL, one transfer helper with per-use settings, the receive buffer, the
// judgement of a transfer, downloads that never leave partial files, form
// encoding, and the cache folders.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Content server base URL (QUILLMERE_CONTENT_URL, read once; no trailing slash).
const char* content_base_url();
// Overrides the base URL (tests).
void content_set_base_url(const char* url);

// Growable receive buffer of one transfer; `data` is NUL-terminated when present.
struct HttpBuffer {
    char* data;
    size_t length;
    size_t max_length;  // the most the body may hold
};
// Appends received bytes (the transfer library's write callback). Takes none
// (which aborts the transfer) when they would pass max_length or memory runs
// out; the buffer then keeps what it had.
size_t write_cb(char* bytes, size_t size, size_t count, void* buffer);
void http_buffer_free(HttpBuffer* buffer);

// Per-use transfer settings: times in seconds (0 leaves the library's
// default) and the largest body the use accepts, in bytes; a longer body,
// announced or not, fails the transfer.
struct TransferSettings {
    long timeout;
    long connect_timeout;
    bool no_signal;
    bool follow_redirects;
    size_t max_bytes;
};

inline constexpr size_t MIB = size_t{1} << 20;
// Manifests and account answers are texts of a few KB. Loading-screen images
// and texture files are pictures the client uploads whole: 16 MiB is a 2048 x
// 2048 RGBA image uncompressed, above any picture it shows. A shader source is
// a few KB of GLSL. Models and tracks are the largest content (a track of
// several minutes as WAV).
inline constexpr TransferSettings ACCOUNT_TRANSFER = {10, 8, true, false, 1 * MIB};
inline constexpr TransferSettings SET_CLASS_TRANSFER = {10, 0, false, false, 1 * MIB};
inline constexpr TransferSettings LOADING_MANIFEST_TRANSFER = {8, 8, true, true, 1 * MIB};
inline constexpr TransferSettings LOADING_IMAGE_TRANSFER = {15, 8, true, true, 16 * MIB};
inline constexpr TransferSettings MANIFEST_TRANSFER = {10, 0, false, true, 1 * MIB};
inline constexpr TransferSettings TRACK_TRANSFER = {60, 0, false, true, 64 * MIB};
inline constexpr TransferSettings TEXTURE_FILE_TRANSFER = {30, 0, false, true, 16 * MIB};
inline constexpr TransferSettings SHADER_FILE_TRANSFER = {15, 0, false, true, 1 * MIB};
inline constexpr TransferSettings MODEL_TRANSFER = {30, 10, true, false, 64 * MIB};

// Result of one transfer: status 200 and no library error is success.
struct TransferResult {
    bool transferred;  // the library reported no error
    long status;       // HTTP status, 0 when none arrived
    bool ok() const { return transferred && status == 200; }
};

// Every transfer speaks only HTTP and HTTPS, follows (where its settings say
// so) at most 5 redirects, to HTTP and HTTPS only, and keeps TLS verification
// on. One made on a Poller's thread is aborted soon after that Poller is told
// to stop; one made on any other thread runs to its end or its time-out.

// GET (form_body null) or POST of form_body into `buffer` (emptied first).
// On failure, or when a body is required and none arrived, the buffer is
// freed and the result is not ok.
TransferResult content_fetch(const char* url, const char* form_body, const TransferSettings& settings,
                             HttpBuffer* buffer, bool body_required);
// GET into `path`: the body goes to a temporary file beside it that replaces
// `path` only after a successful transfer, so a failure never leaves a file.
TransferResult content_download(const char* url, const char* path, const TransferSettings& settings);

// A value percent-encoded as in an HTML form: letters, digits and -._~ stay.
std::string form_encode(const char* value);

// Creates a cache folder owner-only (one level) and tells whether it may be
// used: an existing folder counts only when it is a real folder of this user
// that no one else can write. 0 when usable, -1 otherwise.
int cache_dir_prepare(const char* path);
// Same check without creating.
int cache_dir_usable(const char* path);

// A file name from a server is one path segment: not empty, no '/' or '\',
// not "." or "..", no control character.
bool safe_file_name(const char* name);

// Server text as it may reach the log or the screen: every control byte
// (below 32, and 127) becomes '?', so a name cannot start a line of its own
// or steer the terminal. Null gives "".
std::string printable_for_log(const char* text);

// A background poller: runs its body at once and then once every period until
// stopped. The stop is prompt: it wakes the sleep at once, and a transfer the
// body has in progress is aborted (see content_fetch).
class Poller {
public:
    Poller() = default;
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    ~Poller() { stop(); }

    // False when already running or when the thread could not be created.
    bool start(std::function<void()> body, std::chrono::milliseconds period);
    void stop();
    bool running() const { return running_.load(); }
    // Sleeps for `duration` unless stopped first; false once stopped (for
    // bodies that wait in steps of their own).
    bool sleep_for(std::chrono::milliseconds duration);

private:
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};
