#include "base.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

void fatal_exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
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

int write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

char* read_whole_file(std::FILE* f, std::size_t* length) {
    std::string data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    if (std::ferror(f)) return nullptr;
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

// Bytes of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF; no C1 control), or 0 when there is none.
int utf8_sequence_length(const unsigned char* p) {
    const unsigned char lead = p[0];
    // Second byte's range by lead byte; the bytes after it are 0x80..0xBF.
    struct Form {
        unsigned char lead_min, lead_max, second_min, second_max;
        int length;
    };
    static constexpr Form FORMS[] = {
        {0xC2, 0xC2, 0xA0, 0xBF, 2},  // U+00A0..U+00BF: after the C1 controls
        {0xC3, 0xDF, 0x80, 0xBF, 2},
        {0xE0, 0xE0, 0xA0, 0xBF, 3},  // not overlong
        {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3},  // not a surrogate
        {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4},  // not overlong
        {0xF1, 0xF3, 0x80, 0xBF, 4},
        {0xF4, 0xF4, 0x80, 0x8F, 4},  // not past U+10FFFF
    };
    for (const Form& f : FORMS) {
        if (lead < f.lead_min || lead > f.lead_max) continue;
        if (p[1] < f.second_min || p[1] > f.second_max) return 0;
        for (int i = 2; i < f.length; i++) {
            if (p[i] < 0x80 || p[i] > 0xBF) return 0;  // a NUL ends the check here too
        }
        return f.length;
    }
    return 0;
}

// The first byte from `from` on that is 128 or more and not part of a
// well-formed character, else text.size(). The checks read up to three bytes
// ahead: the string's terminating NUL ends them at its end.
std::size_t next_refused(const std::string& text, std::size_t from) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
    for (std::size_t i = from; i < text.size();) {
        const int length = bytes[i] < 0x80 ? 1 : utf8_sequence_length(bytes + i);
        if (length == 0) return i;
        i += static_cast<std::size_t>(length);
    }
    return text.size();
}

}  // namespace

bool safe_file_name(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; p++) {
        if (*p == '/' || *p == '\\' || is_control(*p)) return false;
    }
    return true;
}

std::string printable_for_log(const char* text) { return text ? printable_for_log(std::string_view(text)) : ""; }

std::string printable_for_log(std::string_view text) {
    std::string printable(text);
    for (char& c : printable) {
        if (is_control(c)) c = '?';  // the sequence checks refuse a '?' as they refuse a control byte
    }
    // A refused byte's continuation bytes, if any, are refused one by one.
    for (std::size_t i = next_refused(printable, 0); i < printable.size(); i = next_refused(printable, i + 1)) {
        printable[i] = '?';
    }
    return printable;
}

bool well_formed_utf8(std::string_view text) {
    const std::string copy(text);
    return next_refused(copy, 0) == copy.size();
}

std::string printable_for_screen(std::string_view text) {
    const std::string copy(text);  // NUL-terminated: the sequence check reads ahead
    const auto* bytes = reinterpret_cast<const unsigned char*>(copy.c_str());
    std::string shown;
    for (std::size_t i = 0; i < copy.size();) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            if (!is_control(static_cast<char>(lead))) shown += static_cast<char>(lead);
            i++;
            continue;
        }
        const bool c1_control = lead == 0xC2 && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F;
        const int length = c1_control ? 2 : utf8_sequence_length(bytes + i);
        if (length == 0) {
            // A broken sequence is one character gone wrong: its lead and
            // continuation bytes make one mark.
            shown += '?';
            for (i++; i < copy.size() && (bytes[i] & 0xC0) == 0x80; i++) {
            }
            continue;
        }
        if (!c1_control) shown.append(lead <= 0xC3 ? copy.substr(i, 2) : "?");  // two bytes: up to U+00FF
        i += static_cast<std::size_t>(length);
    }
    return shown;
}

std::size_t utf8_cut(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text.size();
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) bytes--;
    return bytes;
}

std::string fold_case(std::string_view text) {
    std::string folded(text);
    for (std::size_t i = 0; i < folded.size(); i++) {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (c >= 'A' && c <= 'Z') folded[i] = static_cast<char>(c + 32);
        if (c != 0xC3 || i + 1 == folded.size()) continue;
        // U+00C0..U+00DE are C3 80..C3 9E, their small letters 32 further on;
        // U+00D7 is the multiplication sign.
        const auto next = static_cast<unsigned char>(folded[i + 1]);
        if (next >= 0x80 && next <= 0x9E && next != 0x97) folded[i + 1] = static_cast<char>(next + 32);
    }
    return folded;
}

std::string text_vprintf(const char* format, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string text_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = text_vprintf(format, arguments);
    va_end(arguments);
    return text;
}
