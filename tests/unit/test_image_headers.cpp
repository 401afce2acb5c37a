/*
 * Checks that image_header_size reads the size a decoder would from PNG and JPEG headers built by
 * test_images.h, and rejects cut, corrupt, frameless or unknown data. It also checks that
 * image_size_fits limits each side to the texture size and the area to 64 Mi pixels. The JPEG
 * cases splice extra segments or fill bytes into a generated header to test how the reader walks
 * markers.
 */
#include "image_headers.h"

#include "test_images.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string with_frame_after_app1(const std::string& app1_payload, uint16_t width, uint16_t height) {
    std::string jpeg = jpeg_header(width, height);
    // A JPEG segment length counts its own two length bytes, so a 9-byte payload gives 11, written
    // high byte first as 0x00 0x0B.
    const uint16_t length = static_cast<uint16_t>(app1_payload.size() + 2);
    const std::string app1 = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                             static_cast<char>(length & 0xFF) + app1_payload;
    // Offset 2 is just past the start-of-image marker, so the APP1 segment comes before the JFIF
    // segment and the real frame.
    return jpeg.insert(2, app1);
}

}  // namespace

TEST(ImageHeader, ReadsTheSizeThatTheDecoderWouldUse) {
    const std::string big_png = zero_png(30000, 30000);
    // A frame marker inside another segment's payload is data, not a frame.
    const std::string decoy = with_frame_after_app1(std::string("\xFF\xC0\x00\x11\x08\x00\x02\x00\x02", 9), 7, 5);
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
        unsigned width, height;
    } cases[] = {
        {"small png", zero_png(3, 2), true, 3, 2},
        {"30000 x 30000 png of a few MB", big_png, true, 30000, 30000},
        {"png cut inside its header", big_png.substr(0, 20), false, 0, 0},
        {"png header with a wrong checksum", big_png.substr(0, 29) + "\x01\x02\x03\x04", false, 0, 0},
        {"jpeg baseline frame", jpeg_header(1344, 768), true, 1344, 768},
        {"jpeg frame of 30000 x 30000", jpeg_header(30000, 30000), true, 30000, 30000},
        {"jpeg progressive frame", jpeg_header(65535, 2, 0xC2), true, 65535, 2},
        {"jpeg frame after a segment holding a frame marker", decoy, true, 7, 5},
        {"jpeg with fill bytes before the frame", jpeg_header(9, 4).insert(20, "\xFF\xFF"), true, 9, 4},
        {"jpeg cut inside its frame header", jpeg_header(30000, 30000).substr(0, 26), false, 0, 0},
        {"jpeg frame of height 0", jpeg_header(640, 0), false, 0, 0},
        {"jpeg scan before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6) + jpeg_header(4, 4), false, 0, 0},
        {"neither", "GIF89a\x10\x00\x10\x00", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned width = 0;
        unsigned height = 0;
        // Width and height start at 0 and are compared only for readable cases, so a rejecting
        // call may leave anything in them.
        EXPECT_EQ(image_header_size(bytes_of(c.bytes), c.bytes.size(), &width, &height), c.readable) << c.name;
        if (c.readable) {
            EXPECT_EQ(width, c.width) << c.name;
            EXPECT_EQ(height, c.height) << c.name;
        }
    }
}

TEST(ImageHeader, ImagesFitUpToTheTextureSideAnd64MiPixels) {
    // 8192 x 8192 is exactly 64 Mi pixels and fits, while one more row fails. 30000 x 30000 fails
    // on area even though each side is under 32768.
    struct Case {
        unsigned width, height;
        int max_side;
        bool fits;
    } cases[] = {
        {16384, 1, 16384, true},  {16385, 1, 16384, false}, {1, 16385, 16384, false},
        {8192, 8192, 16384, true}, {8192, 8193, 16384, false}, {30000, 30000, 32768, false},
        {0, 5, 16384, false},      {5, 0, 16384, false},       {2, 2, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_size_fits(c.width, c.height, c.max_side), c.fits)
            << c.width << "x" << c.height << " max " << c.max_side;
    }
}
