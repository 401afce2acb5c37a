// The game server line scanner against sscanf: for any one line, every
// recogniser format converts the same number of fields to the same values,
// but for integers beyond the int range, which the scanner holds at its ends
// where sscanf's %d would wrap them: sscanf reads those as longs here.
#include "line_scanner.h"
#include "fuzz_checks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename T>
bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// NaNs count as one value whatever their payload: a NaN makes any line malformed.
bool same_value(float a, float b) { return (std::isnan(a) && std::isnan(b)) || same_bytes(a, b); }
bool same_value(double a, double b) { return (std::isnan(a) && std::isnan(b)) || same_bytes(a, b); }

// A long as the scanner holds it in an int.
int held(long value) { return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX)); }

template <size_t N>
bool same_ints(const int (&ours)[N], const long (&theirs)[N]) {
    for (size_t i = 0; i < N; i++) {
        if (ours[i] != held(theirs[i])) return false;
    }
    return true;
}

bool same_values(const float (&a)[5], const float (&b)[5]) {
    for (int i = 0; i < 5; i++) {
        if (!same_value(a[i], b[i])) return false;
    }
    return true;
}

void compare_numbers(const char* line) {
    for (const char* letter : {"P", "U"}) {
        const std::string ours_format = std::string(letter) + ",%d,%f,%f,%f,%f,%f";
        const std::string their_format = std::string(letter) + ",%ld,%f,%f,%f,%f,%f";
        int ia = -1;
        long ib = -1;
        float a[5] = {-1, -1, -1, -1, -1}, b[5] = {-1, -1, -1, -1, -1};
        const int ours = scan_line_fields(line, ours_format.c_str(), &ia, &a[0], &a[1], &a[2], &a[3], &a[4]);
        const int theirs = std::sscanf(line, their_format.c_str(), &ib, &b[0], &b[1], &b[2], &b[3], &b[4]);
        check(std::max(ours, 0) == std::max(theirs, 0));
        check(ia == held(ib) && same_values(a, b));
    }
    int a[6] = {};
    long b[6] = {};
    check(std::max(scan_line_fields(line, "B,%d,%d,%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]), 0) ==
          std::max(std::sscanf(line, "B,%ld,%ld,%ld,%ld,%ld,%ld", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 0));
    check(same_ints(a, b));
    double da = -1, db = -1;
    int la = -1;
    long lb = -1;
    check(std::max(scan_line_fields(line, "E,%lf,%d", &da, &la), 0) ==
          std::max(std::sscanf(line, "E,%lf,%ld", &db, &lb), 0));
    check(same_value(da, db) && la == held(lb));
}

void compare_texts(const char* line) {
    char ta[64] = "?", tb[64] = "?";
    float va = -1, vb = -1;
    check(std::max(scan_line_fields(line, "H,%31[^,],%f", ta, &va), 0) ==
          std::max(std::sscanf(line, "H,%31[^,],%f", tb, &vb), 0));
    check(std::strcmp(ta, tb) == 0 && same_value(va, vb));
    int ia = -1;
    long ib = -1;
    check(std::max(scan_line_fields(line, "N,%d,%31s", &ia, ta), 0) ==
          std::max(std::sscanf(line, "N,%ld,%31s", &ib, tb), 0));
    check(ia == held(ib) && std::strcmp(ta, tb) == 0);
    int a[6] = {};
    long b[6] = {};
    check(std::max(scan_line_fields(line, "S,%d,%d,%d,%d,%d,%d,%63[^\n]", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], ta),
                   0) ==
          std::max(std::sscanf(line, "S,%ld,%ld,%ld,%ld,%ld,%ld,%63[^\n]", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], tb),
                   0));
    check(same_ints(a, b) && std::strcmp(ta, tb) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One line as the client hands it on: no line feed, no NUL inside.
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find_first_of(std::string("\n\0", 2)));
    compare_numbers(line.c_str());
    compare_texts(line.c_str());
    return 0;
}
