// Transfers from the content server: the base URL, one transfer helper with
// per-use settings, the receive buffer, the judgement of a transfer, downloads
// that never leave partial files, and form encoding.
#pragma once

#include "background.h"

#include <cstddef>
#include <string>

// Content server base URL (QUILLMERE_CONTENT_URL, read once, from any thread; no trailing slash).
const char* content_base_url();
// Overrides the base URL (tests, before any thread reads it).
void content_set_base_url(const char* url);

// Growable receive buffer of one transfer; `data` is NUL-terminated when present.
struct HttpBuffer {
    char* data;
    size_t length;
    size_t max_length;    // the most the body may hold
    size_t capacity = 0;  // bytes allocated at data
};
// The transfer library's write callback: takes none (aborting the transfer)
// when the bytes would pass max_length or memory runs out; the buffer then
// keeps what it had.
size_t write_cb(char* bytes, size_t size, size_t count, void* buffer);
void http_buffer_free(HttpBuffer* buffer);

// Times in seconds (0 leaves the library's default); a body over max_bytes,
// announced or not, fails the transfer. A large file has no overall time: it
// is given up only when less than STALLED_BYTES arrived within
// `stall_seconds`.
struct TransferSettings {
    long timeout;
    long connect_timeout;
    bool no_signal;
    bool follow_redirects;
    size_t max_bytes;
    long stall_seconds = 0;
};
inline constexpr long STALLED_BYTES = 1024;
inline constexpr long LARGE_FILE_STALL_SECONDS = 15;

inline constexpr size_t MIB = size_t{1} << 20;
// Manifests, account answers and shader sources are a few KB. Pictures are
// uploaded whole: 16 MiB is a 2048 x 2048 RGBA image uncompressed, above any
// the client shows. Models and tracks are the largest (minutes of WAV).
inline constexpr TransferSettings ACCOUNT_TRANSFER = {10, 8, true, false, 1 * MIB};
inline constexpr TransferSettings SET_CLASS_TRANSFER = {10, 0, false, false, 1 * MIB};
inline constexpr TransferSettings LOADING_MANIFEST_TRANSFER = {8, 8, true, true, 1 * MIB};
inline constexpr TransferSettings LOADING_IMAGE_TRANSFER = {0, 8, true, true, 16 * MIB, LARGE_FILE_STALL_SECONDS};
inline constexpr TransferSettings MANIFEST_TRANSFER = {10, 0, false, true, 1 * MIB};
inline constexpr TransferSettings TRACK_TRANSFER = {0, 10, false, true, 64 * MIB, LARGE_FILE_STALL_SECONDS};
inline constexpr TransferSettings TEXTURE_FILE_TRANSFER = {0, 10, false, true, 16 * MIB, LARGE_FILE_STALL_SECONDS};
inline constexpr TransferSettings SHADER_FILE_TRANSFER = {15, 0, false, true, 1 * MIB};
inline constexpr TransferSettings MODEL_TRANSFER = {0, 10, true, false, 64 * MIB, LARGE_FILE_STALL_SECONDS};

struct TransferResult {
    bool transferred;  // the library reported no error
    long status;       // HTTP status, 0 when none arrived
    bool ok() const { return transferred && status == 200; }
};

// Every transfer speaks only HTTP and HTTPS, follows (where its settings say
// so) at most 5 redirects, to those only, and keeps TLS verification on. One
// made on a Poller's or a Task's thread reports its progress to it and is
// aborted soon after it is told to stop; one made on any other thread runs to
// its end or its time-out.

// GET (form_body null) or POST into `buffer` (emptied first). On failure, or
// when a required body did not arrive, the buffer is freed and the result is
// not ok.
TransferResult content_fetch(const char* url, const char* form_body, const TransferSettings& settings,
                             HttpBuffer* buffer, bool body_required);
// GET into `path` through a file beside it that replaces `path` only on
// success: a failure never leaves a file.
TransferResult content_download(const char* url, const char* path, const TransferSettings& settings);

// A value percent-encoded as in an HTML form: letters, digits and -._~ stay.
std::string form_encode(const char* value);
