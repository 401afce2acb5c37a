/*
 * Finds member values in JSON-like text by substring search and reads strings, words and numbers
 * from where they start, without building a tree. A key lookup takes the first occurrence of the
 * quoted key, then the colon after it. Object and array extents instead count brackets through
 * next_outside_strings, which flips on each unescaped double quote so that brackets inside strings
 * are skipped. json_each_object chains the two: it bounds the array, then finds each '{' inside it
 * in turn and takes that object's extent, resuming after it.
 */
#include "json_scan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The first character of `wanted` from `p` on, outside quoted strings, before
// `end` (null: the text's end).
const char* next_outside_strings(const char* p, const char* end, const char* wanted) {
    bool in_string = false;
    for (; (!end || p < end) && *p; p++) {
        // Inside a string a backslash skips the next character, so an escaped quote does not end
        // the string; the check keeps the skip from passing `end` or the terminator.
        if (in_string && *p == '\\' && (!end || p + 1 < end) && p[1]) {
            p++;
        } else if (*p == '"') {
            in_string = !in_string;
        } else if (!in_string && std::strchr(wanted, *p)) {
            return p;
        }
    }
    return nullptr;
}

// Only brackets of `open`'s kind count: a stray one of the other kind cannot
// close the value early.
bool extent_of(const char* value, char open, JsonSpan* extent) {
    if (!value) return false;
    const char* start = value + std::strspn(value, " \t\n\r");
    const char brackets[] = {open, open == '{' ? '}' : ']', '\0'};
    int depth = 0;
    // The loop runs only when the first non-whitespace character is `open`, and that match raises
    // depth to 1. For "{ "a": {} }" the depth goes 1, 2, 1, 0, and the extent ends after the last
    // brace.
    for (const char* p = start; *start == open && (p = next_outside_strings(p, nullptr, brackets)); p++) {
        depth += *p == open ? 1 : -1;
        if (depth == 0) {
            *extent = JsonSpan{start, p + 1};
            return true;
        }
    }
    return false;
}

template <typename T, typename Convert>
const char* read_number(const char* value, T* number, Convert convert) {
    char* end = nullptr;
    const T converted = value ? convert(value, &end) : T{};
    // strtod and strtof leave end at value when nothing converts, which tells "no number" apart
    // from a converted 0.
    if (!value || end == value) return nullptr;
    *number = converted;
    return end;
}

// `"key"`, cut to fit a buffer of `capacity` with its terminator.
std::string quoted_key(const char* key, size_t capacity) {
    const std::string quoted = std::string("\"") + key + "\"";
    // Keeps capacity - 1 characters: key "abc" with capacity 4 gives the pattern `"ab`, so a
    // longer key matches by its prefix. Callers require a capacity of at least 3.
    return quoted.substr(0, capacity - 1);
}

}  // namespace

const char* scan_quoted_key(JsonSpan span, const char* key, size_t key_capacity, const char* whitespace) {
    if (!span.begin || key_capacity < 3) return nullptr;
    const std::string pattern = quoted_key(key, key_capacity);
    const std::string_view text(span.begin, static_cast<size_t>(span.end - span.begin));
    const size_t at = text.find(pattern);
    // The colon taken is the next one after the pattern, whatever text lies between them.
    const size_t colon = at == std::string_view::npos ? at : text.find(':', at + pattern.size());
    if (colon == std::string_view::npos) return nullptr;
    const char* value = span.begin + colon + 1;
    while (value < span.end && std::strchr(whitespace, *value)) value++;
    return value;
}

const char* scan_quoted_key(const char* text, const char* key, size_t key_capacity, const char* whitespace) {
    return text ? scan_quoted_key(JsonSpan{text, text + std::strlen(text)}, key, key_capacity, whitespace) : nullptr;
}

bool read_string_value(const char* value, char* dest, size_t capacity, bool unescape) {
    if (!value || *value != '"' || capacity == 0) return false;
    size_t n = 0;
    // Copies until the closing quote, the terminator or capacity - 1 characters, so dest always
    // ends terminated.
    for (const char* p = value + 1; *p && *p != '"' && n < capacity - 1; p++) {
        // Escapes are not translated: a backslash before n gives 'n', and one before a quote gives
        // the quote without ending the string.
        if (unescape && *p == '\\' && p[1]) p++;
        dest[n++] = *p;
    }
    dest[n] = '\0';
    return true;
}

bool read_word_value(const char* value, const char* word) {
    return value && std::strncmp(value, word, std::strlen(word)) == 0;
}

const char* read_number_value(const char* value, float* number) {
    return read_number(value, number, [](const char* text, char** end) { return std::strtof(text, end); });
}

const char* read_number_value(const char* value, double* number) {
    return read_number(value, number, [](const char* text, char** end) { return std::strtod(text, end); });
}

const char* read_number_value(const char* value, int* number) {
    double converted = 0.0;
    const char* end = read_number_value(value, &converted);
    // Clamped before the cast: 3e10 gives INT_MAX, and -2.7 gives -2.
    if (end) *number = std::isnan(converted) ? 0 : static_cast<int>(std::clamp<double>(converted, INT_MIN, INT_MAX));
    return end;
}

const char* json_find(JsonSpan span, char wanted) {
    const char set[] = {wanted, '\0'};
    return next_outside_strings(span.begin, span.end, set);
}

bool json_object(const char* value, JsonSpan* object) { return extent_of(value, '{', object); }

bool json_each_object(const char* value, const std::function<bool(JsonSpan)>& visit) {
    JsonSpan array;
    if (!extent_of(value, '[', &array)) return false;
    JsonSpan object = {};
    // Each search resumes at the previous object's end, so objects nested inside one are never
    // visited on their own.
    for (const char* p = array.begin + 1; (p = json_find(JsonSpan{p, array.end}, '{')); p = object.end) {
        // json_object scans without the array's bound, so an object running past array.end is
        // caught here.
        if (!json_object(p, &object) || object.end > array.end || !visit(object)) break;
    }
    // True even when visit stopped the walk early.
    return true;
}

bool scan_manifest_version(const char* manifest, const char* key, size_t key_capacity, char* version,
                           size_t version_capacity) {
    if (!manifest || !key || key_capacity < 3 || version_capacity == 0) return false;
    const std::string pattern = quoted_key(key, key_capacity);
    const char* at = std::strstr(manifest, pattern.c_str());
    if (!at) return false;
    // The version belongs to this name only when it comes before the object closes.
    const char* brace = std::strchr(at, '}');
    const char* member = std::strstr(at, "\"version\"");
    // The '}' comes from a plain strchr, so one inside a string between the key and "version" also
    // counts as the object's end.
    if (!brace || !member || brace < member) return false;
    // sizeof "\"version\"" is 10, the 9 characters plus the terminator, so quoted_key keeps the
    // whole quoted pattern.
    const char* value = scan_quoted_key(member, "version", sizeof "\"version\"", "\t\n ");
    // A number is not a version.
    return read_string_value(value, version, version_capacity) && version[0] != '\0';
}
