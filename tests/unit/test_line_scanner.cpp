/*
 * Checks scan_line_fields against std::sscanf. The first test shows that integers outside the int
 * range are held at INT_MIN or INT_MAX instead of wrapping. The second runs every sample line
 * through each recogniser format with both functions. It then compares the conversion counts and
 * the bytes each one wrote, so a line that fails early must leave the same outputs untouched on
 * both sides.
 */
#include "line_scanner.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

// Where sscanf would wrap a number beyond the int range into one the server
// never sent, the scanner holds it at the end of the range.
TEST(LineScanner, HoldsIntegersBeyondTheIntRangeAtItsEnds) {
    struct Case {
        const char* line;
        int expected;
    } cases[] = {{"I,3,12,99999999999", INT_MAX}, {"I,3,12,-99999999999", INT_MIN}, {"I,3,12,2147483647", INT_MAX},
                 {"I,3,12,2147483648", INT_MAX}, {"I,3,12,-2147483648", INT_MIN}, {"I,3,12,64", 64}};
    for (const Case& c : cases) {
        int slot = 0, item = 0, count = 0;
        // All three fields still convert when the last one overflows. For example, "2147483648" is
        // one past INT_MAX and is held at INT_MAX, while "-2147483648" is exactly INT_MIN and is
        // kept as it is.
        EXPECT_EQ(scan_line_fields(c.line, "I,%d,%d,%d", &slot, &item, &count), 3) << c.line;
        EXPECT_EQ(count, c.expected) << c.line;
    }
}

// The line scanner reads what sscanf reads, for every format the recognisers
// use, within the int range.
TEST(LineScanner, ReadsTheRecognisersFormatsAsSscanfDoes) {
    // The lines are malformed on purpose: spaces and a trailing CR, non-numbers, nan, inf and hex
    // floats, truncated and empty lines, names longer than 31 characters, an embedded newline, and
    // 1e400, which is past the double range. Every line meets every format, so most fail on the
    // first literal letter.
    const char* lines[] = {
        "P,7,1.5,-2.25,3e2,0.5,-0.125", "P,7,1.5,2", "P, 7, 1.5,2,3,4,5\r", "P,x,1,2,3,4,5",
        "P,1,nan,inf,-inf,0x1p3,5", "P,", "P", "", "U,-3,+4.5,.5,5.,1e-3,2E+2 tail", "H,health,75.5",
        "H,,1", "H,abcdefghijklmnopqrstuvwxyz0123456789,1", "H,mana,lots", "E,12345.6,600", "E,1e400,600",
        "N,6,Ana Maria", "N,6,", "N,6,  Ana", "N,5,abcdefghijklmnopqrstuvwxyz0123456789", "I,3,12,5", "I,3,-12,0x5",
        "S,1,2,3,4,5,6,a sign\nnext", "S,1,2,3,4,5,6,", "D,42", "D,-", "B,1,2,3,4,5,6"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        {
            // The -1 sentinels match only if neither function writes a field the other leaves
            // alone.
            int a[2] = {-1, -1}, b[2] = {-1, -1};
            float fa[5] = {-1, -1, -1, -1, -1}, fb[5] = {-1, -1, -1, -1, -1};
            const char* format = "P,%d,%f,%f,%f,%f,%f";
            const int ours = scan_line_fields(line, format, &a[0], &fa[0], &fa[1], &fa[2], &fa[3], &fa[4]);
            const int theirs = std::sscanf(line, format, &b[0], &fb[0], &fb[1], &fb[2], &fb[3], &fb[4]);
            // sscanf returns EOF, which is negative, when input ends before the first conversion;
            // clamping to zero treats that the same as zero conversions.
            EXPECT_EQ(std::max(ours, 0), std::max(theirs, 0));
            EXPECT_EQ(a[0], b[0]);
            // memcmp compares bit patterns, so the NaN read from "nan" matches itself and -0.0 is
            // told apart from 0.0.
            for (int i = 0; i < 5; i++) EXPECT_EQ(std::memcmp(&fa[i], &fb[i], sizeof(float)), 0) << i;
        }
        for (const char* format : {"U,%d,%f,%f,%f,%f,%f", "I,%d,%d,%d", "D,%d", "B,%d,%d,%d,%d,%d,%d"}) {
            int a[6] = {}, b[6] = {};
            float f[5] = {}, g[5] = {};
            // Only the U format reads floats after its first int; the other formats read ints into
            // all six slots.
            const bool floats = format[0] == 'U';
            const int ours = floats ? scan_line_fields(line, format, &a[0], &f[0], &f[1], &f[2], &f[3], &f[4])
                                    : scan_line_fields(line, format, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
            const int theirs = floats ? std::sscanf(line, format, &b[0], &g[0], &g[1], &g[2], &g[3], &g[4])
                                      : std::sscanf(line, format, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
            EXPECT_EQ(std::max(ours, 0), std::max(theirs, 0)) << format;
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << format;
            EXPECT_EQ(std::memcmp(f, g, sizeof f), 0) << format;
        }
        {
            // %31[^,] stops at a comma and writes at most 31 characters plus the terminator into
            // the 32-byte buffers, so the 36-character name gets cut.
            char ia[32] = "?", ib[32] = "?";
            float va = -1, vb = -1;
            EXPECT_EQ(std::max(scan_line_fields(line, "H,%31[^,],%f", ia, &va), 0),
                      std::max(std::sscanf(line, "H,%31[^,],%f", ib, &vb), 0));
            EXPECT_STREQ(ia, ib);
            EXPECT_EQ(va, vb);
        }
        {
            double ea = -1, eb = -1;
            int da = -1, db = -1;
            EXPECT_EQ(std::max(scan_line_fields(line, "E,%lf,%d", &ea, &da), 0),
                      std::max(std::sscanf(line, "E,%lf,%d", &eb, &db), 0));
            EXPECT_EQ(ea, eb);
            EXPECT_EQ(da, db);
        }
        {
            int ia = -1, ib = -1;
            char na[32] = "?", nb[32] = "?";
            // %31s skips leading whitespace and stops at the next one, so "N,6,Ana Maria" and
            // "N,6,  Ana" both yield "Ana".
            EXPECT_EQ(std::max(scan_line_fields(line, "N,%d,%31s", &ia, na), 0),
                      std::max(std::sscanf(line, "N,%d,%31s", &ib, nb), 0));
            EXPECT_EQ(ia, ib);
            EXPECT_STREQ(na, nb);
        }
        {
            int a[6] = {}, b[6] = {};
            char ta[64] = "?", tb[64] = "?";
            // %63[^\n] takes the rest of the line up to a newline; an empty remainder fails that
            // conversion and leaves "?" in both buffers.
            const char* format = "S,%d,%d,%d,%d,%d,%d,%63[^\n]";
            EXPECT_EQ(std::max(scan_line_fields(line, format, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], ta), 0),
                      std::max(std::sscanf(line, format, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], tb), 0));
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
            EXPECT_STREQ(ta, tb);
        }
    }
}
