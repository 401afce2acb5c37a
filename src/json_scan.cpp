/*
 * Finds and reads values in JSON text without building a tree. scan_quoted_key locates a member by
 * plain substring search and returns where its value starts. The readers then take that position
 * as a string, a number, an object extent or the objects of an array. The helpers in the anonymous
 * namespace walk text bounded either by an end pointer or by the NUL, and step over quoted strings
 * so that brackets inside them are not counted. scan_manifest_version chains these steps for one
 * manifest entry.
 */
#include "json_scan.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// The four characters JSON allows between tokens; extent_of skips them before it expects the
// opening bracket.
constexpr const char* JSON_WHITESPACE = " \t\n\r";

// Whether `p` is still inside the text that ends at `end` (null: at the NUL).
bool before(const char* p, const char* end) { return (!end || p < end) && *p; }

// Just past the string whose opening quote is at `quote`; null when the text ends first.
const char* past_string(const char* quote, const char* end) {
    for (const char* p = quote + 1; before(p, end); p++) {
        if (*p == '\\') {
            // A backslash consumes the next character, so \" does not close the string; a
            // backslash as the last character leaves the string unclosed, which gives null.
            if (!before(++p, end)) return nullptr;
        } else if (*p == '"') {
            return p + 1;
        }
    }
    return nullptr;
}

// The first character of `wanted` from `p` on, before `end` (null: up to the
// NUL), outside quoted strings.
const char* next_outside_strings(const char* p, const char* end, const char* wanted) {
    // p turns null when past_string meets an unclosed string, so the walk ends with null rather
    // than matching brackets inside it: in `"a{` with wanted "{" nothing is found.
    while (p && before(p, end)) {
        if (*p == '"') {
            p = past_string(p, end);
        } else if (std::strchr(wanted, *p)) {
            return p;
        } else {
            p++;
        }
    }
    return nullptr;
}

template <typename T, typename Convert>
const char* read_number(const char* value, T* number, Convert convert) {
    if (!value) return nullptr;
    char* end = nullptr;
    const T converted = convert(value, &end);
    // strtof and strtod leave `end` at the start when nothing converts, which tells "0" apart from
    // text that is not a number.
    if (end == value) return nullptr;
    *number = converted;
    return end;
}

// The extent of the `open` bracket's value at `value` (after JSON whitespace).
// Only brackets of its own kind count: a stray one of the other kind inside
// cannot close it early.
bool extent_of(const char* value, char open, JsonSpan* extent) {
    if (!value) return false;
    const char* start = value + std::strspn(value, JSON_WHITESPACE);
    if (*start != open) return false;
    // Only the opening kind and its closing kind go into the set (NUL-terminated for strchr), so
    // in "[{]" the '{' is ignored.
    const char brackets[] = {open, open == '{' ? '}' : ']', '\0'};
    int depth = 0;
    // Scans up to the NUL with no end bound, one bracket per step: in "[1,[2]]" depth goes 1, 2,
    // 1, 0 and the extent ends at the last ']'.
    for (const char* p = start; (p = next_outside_strings(p, nullptr, brackets)); p++) {
        depth += *p == open ? 1 : -1;
        if (depth == 0) {
            *extent = JsonSpan{start, p + 1};
            return true;
        }
    }
    // The text ended with the depth still above zero, so the bracket never closed.
    return false;
}

}  // namespace

const char* scan_quoted_key(JsonSpan span, const char* key, size_t key_capacity, const char* whitespace) {
    // Fewer than 3 bytes cannot hold two quotes plus the NUL; snprintf cuts the key so the pattern
    // keeps at most key_capacity - 1 characters.
    if (!span.begin || key_capacity < 3) return nullptr;
    std::unique_ptr<char[]> pattern(new char[key_capacity]);
    std::snprintf(pattern.get(), key_capacity, "\"%s\"", key);
    const std::string_view text(span.begin, static_cast<size_t>(span.end - span.begin));
    const size_t at = text.find(pattern.get());
    if (at == std::string_view::npos) return nullptr;
    // Any characters between the quoted key and the colon are passed over, not only whitespace.
    const size_t colon = text.find(':', at + std::strlen(pattern.get()));
    if (colon == std::string_view::npos) return nullptr;
    // The skip stops at span.end, so the returned pointer may equal span.end when only whitespace
    // follows the colon.
    const char* value = span.begin + colon + 1;
    while (value < span.end && std::strchr(whitespace, *value)) value++;
    return value;
}

const char* scan_quoted_key(const char* text, const char* key, size_t key_capacity, const char* whitespace) {
    return text ? scan_quoted_key(JsonSpan{text, text + std::strlen(text)}, key, key_capacity, whitespace) : nullptr;
}

bool read_string_value(const char* value, char* dest, size_t capacity) {
    if (!value || *value != '"' || capacity == 0) return false;
    const char* start = value + 1;
    // The value ends at the next '"' character; a backslash before it does not change that and is
    // copied as it stands.
    const char* end = std::strchr(start, '"');
    size_t n = end ? static_cast<size_t>(end - start) : std::strlen(start);
    // Cutting example: capacity 4 and the value "abcdef" give n = 6, cut to 3, so dest holds
    // "abc".
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(dest, start, n);
    dest[n] = '\0';
    return true;
}

const char* read_number_value(const char* value, float* number) {
    return read_number(value, number, [](const char* text, char** end) { return std::strtof(text, end); });
}

const char* read_number_value(const char* value, double* number) {
    return read_number(value, number, [](const char* text, char** end) { return std::strtod(text, end); });
}

const char* read_number_value(const char* value, int* number) {
    // Reading through double accepts fractions and exponents; the cast then truncates towards
    // zero, so "-2.7" gives -2 and "3e10" saturates at INT_MAX.
    double converted = 0.0;
    const char* end = read_number_value(value, &converted);
    if (!end) return nullptr;
    // NaN fails both range comparisons, and casting it to int is undefined behaviour, so it is
    // caught first.
    if (std::isnan(converted)) {
        *number = 0;
    } else if (converted >= static_cast<double>(INT_MAX)) {
        *number = INT_MAX;
    } else if (converted <= static_cast<double>(INT_MIN)) {
        *number = INT_MIN;
    } else {
        *number = static_cast<int>(converted);
    }
    return end;
}

const char* json_find(JsonSpan span, char wanted) {
    const char set[] = {wanted, '\0'};
    return next_outside_strings(span.begin, span.end, set);
}

bool json_object(const char* value, JsonSpan* object) { return extent_of(value, '{', object); }

bool json_each_object(const char* value, const std::function<bool(JsonSpan)>& visit) {
    JsonSpan array;
    // The array extent is taken first so that the search for element objects is bounded by its
    // closing ']'.
    if (!extent_of(value, '[', &array)) return false;
    JsonSpan object = {};
    // Each search resumes at the end of the previous object, so objects nested inside an element
    // are not visited; json_object itself has no end bound, hence the object.end check.
    for (const char* p = array.begin + 1; (p = json_find(JsonSpan{p, array.end}, '{')); p = object.end) {
        if (!json_object(p, &object) || object.end > array.end || !visit(object)) break;
    }
    // True once an array was found, even when visit stopped early or an element did not close.
    return true;
}

bool scan_manifest_version(const char* manifest, const char* key, size_t key_capacity, char* version,
                           size_t version_capacity) {
    if (!manifest || !key || key_capacity < 3 || version_capacity == 0) return false;
    std::string pattern = std::string("\"") + key + "\"";
    // Cut to the same length scan_quoted_key would give the pattern.
    if (pattern.size() > key_capacity - 1) pattern.resize(key_capacity - 1);
    const char* at = std::strstr(manifest, pattern.c_str());
    if (!at) return false;
    // The version belongs to this name only when it comes before the object closes.
    const char* brace = std::strchr(at, '}');
    const char* member = std::strstr(at, "\"version\"");
    if (!brace || !member || brace < member) return false;
    // The capacity of 10 holds "\"version\"" (9 characters) plus its NUL, so this pattern is never
    // cut.
    const char* value = scan_quoted_key(member, "version", sizeof "\"version\"", "\t\n ");
    // A number is not a version.
    return read_string_value(value, version, version_capacity) && version[0] != '\0';
}
