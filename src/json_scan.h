// Reading manifests and server answers without a JSON parser: the quoted-key
// scan finds where a member's value starts, and the readers take the value
// there as a string, a number, an object (its extent) or the objects of an
// array. Extents skip quoted strings and count nesting; the key scan looks at
// neither (the first occurrence of the key wins).
#pragma once

#include <cstddef>
#include <functional>

// A stretch of text: [begin, end).
struct JsonSpan {
    const char* begin;
    const char* end;
};

// Quoted-key scan: finds the first "key" (quoted, the pattern cut to
// key_capacity - 1 characters) in the span, then the next ':' in it, then
// skips the characters of `whitespace`. Returns where the value starts, or
// null when the key or its colon is missing.
const char* scan_quoted_key(JsonSpan span, const char* key, size_t key_capacity, const char* whitespace);
// The same over a whole NUL-terminated text (null finds nothing).
const char* scan_quoted_key(const char* text, const char* key, size_t key_capacity, const char* whitespace);

// Copies the string value that starts at `value` (a double quote) up to the
// next double quote or the end of the text, cut to capacity - 1 characters.
// False when the value is not a string (dest then untouched).
bool read_string_value(const char* value, char* dest, size_t capacity);

// Converts the number that starts at `value` (strtof's or strtod's syntax);
// returns where it ends, or null when `value` is null or no character
// converts (*number then untouched). The int form truncates towards zero and
// saturates at the int range; NaN gives 0.
const char* read_number_value(const char* value, float* number);
const char* read_number_value(const char* value, double* number);
const char* read_number_value(const char* value, int* number);

// The first `wanted` character in the span outside quoted strings; null when none.
const char* json_find(JsonSpan span, char wanted);
// The extent of the object that starts at `value` (after any JSON
// whitespace), from its '{' to the '}' that closes it; braces inside quoted
// strings (backslash escapes honoured) do not count. False when `value` is
// null, holds no '{' or the object does not close.
bool json_object(const char* value, JsonSpan* object);
// Calls `visit` with the extent of each object in the array that starts at
// `value` (after any JSON whitespace), in order, while it returns true. An
// object that does not close inside the array ends the walk. False, with
// nothing visited, when no complete array starts there.
bool json_each_object(const char* value, const std::function<bool(JsonSpan)>& visit);

// Version of one registered name in a texture or shader manifest: the first
// quoted `key` (pattern cut to key_capacity - 1), then a "version" member with
// a string value before the next '}'. Writes the value (cut to
// version_capacity - 1) and answers true only for a non-empty string value.
bool scan_manifest_version(const char* manifest, const char* key, size_t key_capacity, char* version,
                           size_t version_capacity);
