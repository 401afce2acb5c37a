// Reading manifests and answers without a JSON parser: the quoted-key scan
// finds where a member's value starts and the value readers take the value
// there. Object extents and the walk over an array of objects skip quoted
// strings (backslash escapes honoured) and count nesting; the key scan does
// neither: the first occurrence of the key wins.
#pragma once

#include <cstddef>
#include <functional>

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
