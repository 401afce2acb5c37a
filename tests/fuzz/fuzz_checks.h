// What every fuzz target checks with: a failed check is a crash libFuzzer reports.
#pragma once

#include <cstdlib>

inline void check(bool condition) {
    if (!condition) std::abort();
}

// No control byte (below 32, or 127) in the text.
inline bool printable(const char* text) {
    for (const char* p = text; *p; p++) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 32 || byte == 127) return false;
    }
    return true;
}
