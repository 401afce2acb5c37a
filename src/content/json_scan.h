// Reading manifests and answers without a JSON parser: the quoted-key scan
// finds where a member's value starts and the value readers take it there.
// Object extents and array walks skip quoted strings (backslash escapes
// honoured) and count nesting; the key scan does neither: the first occurrence
// of the key wins. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <functional>

struct JsonSpan {
    const char* begin;  // [begin, end)
    const char* end;
};
// Where the value of the first "key" (the quoted pattern cut to key_capacity -
// 1) starts, after the next ':' and any `whitespace` characters; null when the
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
// Copies the string at `value` (a double quote) up to the next quote or the
// text's end, cut to capacity - 1; with `unescape`, a backslash gives the
// character after it. False when not a string (dest then untouched).
bool read_string_value(const char* value, char* dest, size_t capacity, bool unescape = false);
// Whether the value starts with `word` (such as "true" or "false").
bool read_word_value(const char* value, const char* word);
// Where the number at `value` (strtof's or strtod's syntax) ends, or null
// (*number untouched) when `value` is null or nothing converts. The int form
// truncates towards zero and saturates at the int range; NaN gives 0.
const char* read_number_value(const char* value, float* number);
const char* read_number_value(const char* value, double* number);
const char* read_number_value(const char* value, int* number);
// The first `wanted` character in the span outside quoted strings; null when none.
const char* json_find(JsonSpan span, char wanted);
// The object at `value` (after JSON whitespace), '{' to its closing '}'; false
// when there is none or it does not close.
bool json_object(const char* value, JsonSpan* object);
// Visits each object of the array at `value` (after JSON whitespace) in order
// while `visit` returns true; an object not closing inside the array ends the
// walk. False, nothing visited, when no complete array starts there.
bool json_each_object(const char* value, const std::function<bool(JsonSpan)>& visit);
// A registered name's version in a texture or shader manifest: the first
// quoted `key` (cut to key_capacity - 1), then a "version" string before the
// next '}', cut to version_capacity - 1; true only for a non-empty string.
bool scan_manifest_version(const char* manifest, const char* key, size_t key_capacity, char* version,
                           size_t version_capacity);
