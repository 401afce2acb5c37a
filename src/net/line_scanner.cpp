#include "line_scanner.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

const char* skip_blanks(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    return p;
}

// Where sscanf's reading of the number strtof or strtod read from `start` to
// `end` ends, or null when sscanf refuses it. sscanf takes in every character
// that may still continue a number: an exponent mark (and its sign) without
// digits is taken and ignored, "0x" without hex digits and a broken "infinity"
// are refused, a NaN ends after "nan".
const char* number_end_as_sscanf(const char* start, const char* end) {
    const char* digits = start + (*start == '+' || *start == '-');
    // The common case first: a plain decimal number ended by a separator.
    if (*end == ',' || *end == '\0' || *end == '\r') {
        if (std::isdigit(static_cast<unsigned char>(*digits)) && digits[1] != 'x' && digits[1] != 'X') return end;
    }
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (strncasecmp(digits, "nan", 3) == 0) return digits + 3;
    if (strncasecmp(digits, "inf", 3) == 0) {
        if (end == digits + 3 && (*end == 'i' || *end == 'I')) return nullptr;  // "infin...", not "infinity"
        return end;
    }
    if (end == digits + 1 && *digits == '0' && (*end == 'x' || *end == 'X')) {
        return end[1] == '.' ? end + 2 : nullptr;  // "0x." reads as 0
    }
    const char* marks = hex ? "pP" : "eE";
    const bool exponent_read = std::find_first_of(digits, end, marks, marks + 2) != end;
    if (!exponent_read && (*end == marks[0] || *end == marks[1])) return end + 1 + (end[1] == '+' || end[1] == '-');
    return end;
}

// A field of up to `width` characters that `stop` does not refuse; false when
// it would be empty.
template <typename Stop>
bool copy_field(const char** p, char* out, int width, Stop stop) {
    int n = 0;
    while (n < width && (*p)[n] && !stop((*p)[n])) {
        out[n] = (*p)[n];
        n++;
    }
    if (n == 0) return false;  // the destination is left as it was, as sscanf leaves it
    out[n] = '\0';
    *p += n;
    return true;
}

}  // namespace

int scan_line_fields(const char* line, const char* format, ...) {
    va_list fields;
    va_start(fields, format);
    int converted = 0;
    const char* p = line;
    for (const char* f = format; *f; f++) {
        if (*f != '%') {
            if (*p != *f) break;
            p++;
            continue;
        }
        int width = 0;
        for (f++; std::isdigit(static_cast<unsigned char>(*f)); f++) width = width * 10 + (*f - '0');
        const bool wide = *f == 'l';
        if (wide) f++;
        char* number_end = nullptr;
        const char* next = nullptr;  // where the field ended, for numbers
        bool ok = false;
        if (*f != '[') p = skip_blanks(p);  // every conversion but a scan set skips leading blanks
        if (*f == 'd') {
            const long value = std::strtol(p, &number_end, 10);
            if (number_end != p) next = number_end;
            // Held to the int range: a number the server never sent must not show.
            if ((ok = next != nullptr)) *va_arg(fields, int*) = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
        } else if (*f == 'f' && wide) {
            const double value = std::strtod(p, &number_end);
            if (number_end != p) next = number_end_as_sscanf(p, number_end);
            if ((ok = next != nullptr)) *va_arg(fields, double*) = value;
        } else if (*f == 'f') {
            const float value = std::strtof(p, &number_end);
            if (number_end != p) next = number_end_as_sscanf(p, number_end);
            if ((ok = next != nullptr)) *va_arg(fields, float*) = value;
        } else if (*f == 's') {
            ok = copy_field(&p, va_arg(fields, char*), width, [](char ch) {
                return std::isspace(static_cast<unsigned char>(ch)) != 0;
            });
        } else if (*f == '[' && f[1] == '^') {
            const char* set = f + 2;
            const char* set_end = std::strchr(set + 1, ']');
            if (!set_end) break;
            const size_t set_size = static_cast<size_t>(set_end - set);
            ok = copy_field(&p, va_arg(fields, char*), width,
                            [&](char ch) { return std::memchr(set, ch, set_size) != nullptr; });
            f = set_end;
        }
        if (!ok) break;
        if (next) p = next;
        converted++;
    }
    va_end(fields);
    return converted;
}
