// The bottom of the module graph: process exit, the bounded text copy and the
// small text helpers. Includes no other module.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Bounded copy into a fixed text field: always NUL-terminated, cut to capacity - 1.
template <std::size_t N>
void copy_text(char (&dest)[N], const char* src) {
    std::size_t n = src ? std::strlen(src) : 0;
    if (n > N - 1) n = N - 1;
    if (n) std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Runs `f` with `mutex` held and returns its result: for short hand-offs
// between threads that copy or set a value.
template <typename F>
auto under_lock(std::mutex& mutex, F f) {
    std::lock_guard<std::mutex> lock(mutex);
    return f();
}

// An open FILE that closes itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
// Memory from malloc that frees itself.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The rest of `f` as NUL-terminated text to free() (its length without the NUL
// in *length when not null); null when reading fails or memory runs out.
char* read_whole_file(std::FILE* f, std::size_t* length);
// Writes all `size` bytes to `fd`: 0, or the errno (ENOSPC for a write that
// takes nothing, as a full disk's may).
int write_all(int fd, const void* data, std::size_t size);

// Calls `visit(number, line)` for each line of `text`, numbered from 1,
// without its '\n'.
template <typename Visit>
void each_line(std::string_view text, Visit visit) {
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        visit(++number, text.substr(start, end - start));
        start = end + 1;
    }
}

// printf into a string, of any length.
std::string text_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text_vprintf(const char* format, va_list arguments);

// A notice for the chat: its Spanish format (one %s, the detail), which the
// chat translates, and the detail.
struct ChatNotice {
    const char* format;
    std::string detail;
};

// Any thread: flushes the standard streams and exits skipping static
// destructors, so joinable threads cannot abort it.
[[noreturn]] void fatal_exit(int status);
// perror(step) on standard error, then fatal_exit(1).
[[noreturn]] void fatal_perror(const char* step);

// The text after the last '/' of a path (all of it when there is none).
const char* file_name_part(const char* path);

// Re-entrant splitter that writes NULs into `text`; pass null to continue.
char* tokenize(char* text, const char* delimiters, char** cursor);

// A file name from a server is one path segment: not empty, no '/' or '\',
// not "." or "..", no control character.
bool safe_file_name(const char* name);

// Server text as it may reach the log or the screen, its length kept: each
// control byte (below 32, and 127) becomes '?', so a name cannot start a line
// or steer the terminal, and so does each byte from 128 up that is not part of
// a well-formed UTF-8 character, or is part of a C1 control (U+0080 to
// U+009F). Null gives "".
std::string printable_for_log(const char* text);
// The same for text that may hold NUL bytes (each becomes '?').
std::string printable_for_log(std::string_view text);
// Whether every byte from 128 up is part of a well-formed UTF-8 character by
// the rule above (a C1 control is not).
bool well_formed_utf8(std::string_view text);
// Server text for the interface font (U+0020 to U+00FF): control characters
// (C0, DEL, C1) are left out; every other character the font lacks, and each
// byte sequence that is no well-formed UTF-8 character, becomes one '?'.
std::string printable_for_screen(std::string_view text);
// The longest start of `text` of at most `bytes` bytes that never cuts a
// character's continuation bytes from it.
std::size_t utf8_cut(std::string_view text, std::size_t bytes);
// `text` with ASCII and Latin-1 letters in lower case, for comparing names
// without regard to case.
std::string fold_case(std::string_view text);
