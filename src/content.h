// Conventions shared by everything that talks to the content server: the base
// URL, one transfer helper with per-use settings, the receive buffer, the
// judgement of a transfer, downloads that never leave partial files, form
// encoding, the scan of manifests and answers, and the cache folders.
#pragma once

#include "background.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// Content server base URL (QUILLMERE_CONTENT_URL, read once, from any thread; no trailing slash).
const char* content_base_url();
// Overrides the base URL (tests).
void content_set_base_url(const char* url);

// Growable receive buffer of one transfer; `data` is NUL-terminated when present.
struct HttpBuffer {
    char* data;
    size_t length;
    size_t max_length;    // the most the body may hold
    size_t capacity = 0;  // bytes allocated at data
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
// on. One made on a Poller's or a Task's thread is aborted soon after that
// Poller or Task is told to stop, and reports its progress to it; one made on
// any other thread runs to its end or its time-out.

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

// Manifests and answers are read without a JSON parser. The quoted-key scan
// finds where a member's value starts and the readers below take the value
// there. Object extents and the array walk skip quoted strings (backslash
// escapes honoured) and count nesting; the key scan does neither: the first
// occurrence of the key wins.
struct JsonSpan {
    const char* begin;  // [begin, end)
    const char* end;
};
// Finds the first "key" (quoted, the pattern cut to key_capacity - 1
// characters) in the span or text, then the next ':' there, then skips the
// characters of `whitespace`. Returns where the value starts, or null when the
// key or its colon is missing.
const char* scan_quoted_key(JsonSpan span, const char* key, size_t key_capacity, const char* whitespace);
const char* scan_quoted_key(const char* text, const char* key, size_t key_capacity, const char* whitespace);
// One format's quoted-key scan: its key pattern buffer and the whitespace skipped before a value.
struct KeyScan {
    size_t key_capacity;
    const char* whitespace;
    template <typename Text>  // JsonSpan or a whole text
    const char* value(Text text, const char* key) const { return scan_quoted_key(text, key, key_capacity, whitespace); }
};
// Copies the string value that starts at `value` (a double quote) up to the
// next double quote or the end of the text, cut to capacity - 1 characters;
// with `unescape`, a backslash and the character after it give that character.
// False when the value is not a string (dest then untouched).
bool read_string_value(const char* value, char* dest, size_t capacity, bool unescape = false);
// Whether the value starts with `word` (such as "true" or "false").
bool read_word_value(const char* value, const char* word);
// Converts the number that starts at `value` (strtof's or strtod's syntax);
// returns where it ends, or null when `value` is null or nothing converts
// (*number then untouched). The int form truncates towards zero and
// saturates at the int range; NaN gives 0.
const char* read_number_value(const char* value, float* number);
const char* read_number_value(const char* value, double* number);
const char* read_number_value(const char* value, int* number);
// The first `wanted` character in the span outside quoted strings; null when none.
const char* json_find(JsonSpan span, char wanted);
// The object at `value` (after any JSON whitespace), from its '{' to the '}'
// that closes it; false when there is none or it does not close.
bool json_object(const char* value, JsonSpan* object);
// Calls `visit` with each object of the array at `value` (after any JSON
// whitespace), in order, while it returns true; an object that does not close
// inside the array ends the walk. False, with nothing visited, when no
// complete array starts there.
bool json_each_object(const char* value, const std::function<bool(JsonSpan)>& visit);
// Version of one registered name in a texture or shader manifest: the first
// quoted `key` (pattern cut to key_capacity - 1), then a "version" member with
// a string value before the next '}'. Writes the value (cut to
// version_capacity - 1) and answers true only for a non-empty string value.
bool scan_manifest_version(const char* manifest, const char* key, size_t key_capacity, char* version,
                           size_t version_capacity);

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

// Starts a content poller: reads the base URL setting first, so no thread is
// first to read it, then logs "[tag] thread de polling arrancado
// (intervalo=Ns)", or "[tag] no pudo crear thread" when it did not start.
bool content_start_polling(Poller& poller, const char* tag, std::function<void()> body,
                           std::chrono::seconds period);
