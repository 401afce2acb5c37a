/*
 * Small process and text helpers: ending the process after flushing the standard streams,
 * splitting and reading text, and vetting names and log text by rejecting or replacing control
 * bytes (below 32, and 127).
 */
#include "base.h"

#include <cstdio>
#include <string>
#include <unistd.h>

void fatal_exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips atexit handlers and static destructors, so the standard streams are flushed by
    // hand first or buffered output would be lost.
    _exit(status);
}

void fatal_perror(const char* step) {
    std::perror(step);
    fatal_exit(1);
}

const char* file_name_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Reentrant splitter like strtok_r: a null `text` resumes at *cursor, leading delimiters are
// skipped and the token's end is overwritten with NUL. Example: "a,,b" with "," gives "a", then
// "b", then null.
char* tokenize(char* text, const char* delimiters, char** cursor) {
    char* p = text ? text : *cursor;
    p += std::strspn(p, delimiters);
    if (*p == '\0') return nullptr;
    char* token = p;
    p += std::strcspn(p, delimiters);
    if (*p != '\0') *p++ = '\0';
    *cursor = p;
    return token;
}

char* read_whole_file(std::FILE* f, std::size_t* length) {
    std::string data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    if (std::ferror(f)) return nullptr;
    // One malloc'ed copy with a trailing NUL that the caller frees; *length leaves the NUL out.
    char* text = static_cast<char*>(std::malloc(data.size() + 1));
    if (!text) return nullptr;
    std::memcpy(text, data.c_str(), data.size() + 1);
    if (length) *length = data.size();
    return text;
}

namespace {

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

}  // namespace

// Accepts a single path component only: no separator of either kind, no control byte, and neither
// "." nor "..".
bool safe_file_name(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; p++) {
        if (*p == '/' || *p == '\\' || is_control(*p)) return false;
    }
    return true;
}

std::string printable_for_log(const char* text) {
    std::string printable = text ? text : "";
    for (char& c : printable) {
        if (is_control(c)) c = '?';
    }
    return printable;
}
