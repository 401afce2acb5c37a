/*
 * Tests the PNG helpers: flipping an RGBA image's rows in place, and png_decode_checked, which
 * reads a file, answers TooLarge for images past a side limit or a pixel count before decoding
 * them, and answers Failed with the decoder's error code otherwise.
 */
#include "png_images.h"

#include "test_images.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

TEST(FlipImageVertical, ReversesRows) {
    // Two pixels by three rows at four bytes a pixel gives 8-byte rows; byte i of row r starts as
    // r*10+i, so after the flip row r holds (2-r)*10+i and the middle row is unchanged.
    unsigned char pixels[2 * 3 * 4];
    for (int row = 0; row < 3; row++)
        for (int i = 0; i < 8; i++) pixels[row * 8 + i] = static_cast<unsigned char>(row * 10 + i);
    flip_image_vertical(pixels, 2, 3);
    for (int row = 0; row < 3; row++)
        for (int i = 0; i < 8; i++) EXPECT_EQ(pixels[row * 8 + i], (2 - row) * 10 + i);
}

TEST(PngDecodeChecked, RefusesBeforeDecodingWhatCouldNotBeATexture) {
    const std::string path = "/tmp/quillmere_test_png_" + std::to_string(getpid()) + ".png";
    struct Case {
        const char* name;
        std::string bytes;
        PngResult result;
        unsigned width, height;
    } cases[] = {
        {"small", zero_png(3, 2), PngResult::Decoded, 3, 2},
        {"over the side", zero_png(30000, 30000), PngResult::TooLarge, 30000, 30000},
        {"over the pixel count", zero_png(8192, 8193), PngResult::TooLarge, 8192, 8193},
        {"cut header", zero_png(3, 2).substr(0, 20), PngResult::Failed, 0, 0},
    };
    for (const Case& c : cases) {
        write_bytes(path, c.bytes);
        const long peak_before = peak_resident_kb();
        PngImage image;
        EXPECT_EQ(png_decode_checked(path.c_str(), 16384, &image), c.result) << c.name;
        // Decoding the large ones would take 256 MB and 3.6 GB.
        EXPECT_LT(peak_resident_kb() - peak_before, 64 * 1024) << c.name;
        if (c.result == PngResult::Failed) {
            EXPECT_NE(image.error, 0u) << c.name;
            continue;
        }
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        // TooLarge still reports the header's width and height but leaves pixels null.
        EXPECT_EQ(image.pixels != nullptr, c.result == PngResult::Decoded) << c.name;
    }
    std::remove(path.c_str());
    PngImage missing;
    EXPECT_EQ(png_decode_checked(path.c_str(), 16384, &missing), PngResult::Failed);
    EXPECT_EQ(missing.error, 78u);  // lodepng's "failed to open file"
}
