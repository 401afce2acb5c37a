/*
 * Reads an image's width and height from its header bytes and checks them against decode limits
 * before any pixel is decoded. image_header_size tells PNG from JPEG by the PNG signature: PNGs go
 * to lodepng's IHDR reader, and anything else to a walk over JPEG markers up to the first frame
 * header. image_size_fits then bounds each side and the pixel count.
 */
#include "image_headers.h"

#include <cstring>
#include <lodepng.h>

unsigned png_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height) {
    // lodepng's own header reader: the decoder sizes its buffers from exactly this.
    LodePNGState state;
    lodepng_state_init(&state);
    const unsigned error = lodepng_inspect(width, height, &state, bytes, size);
    lodepng_state_cleanup(&state);
    return error;
}

bool jpeg_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height) {
    // A JPEG opens with SOI (FF D8); four bytes is the least that can also hold the next marker.
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 1 < size) {
        // Like the decoder, anything between segments up to the next 0xFF is skipped.
        if (bytes[at] != 0xFF) {
            at++;
            continue;
        }
        const unsigned char marker = bytes[at + 1];
        at += 2;
        if (marker == 0xFF) {
            at--;  // fill byte: the marker follows
            continue;
        }
        if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xDA || marker == 0xD9) return false;  // scan data or the end before any frame
        if (at + 2 > size) return false;
        // Segment lengths are big-endian and count their own two bytes, so `at += length` lands on
        // the next marker; a length under 2 would never move forward.
        const size_t length = static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // length, precision, height, width
            if (length < 7 || at + 7 > size) return false;
            *height = static_cast<unsigned>(bytes[at + 3]) << 8 | bytes[at + 4];
            *width = static_cast<unsigned>(bytes[at + 5]) << 8 | bytes[at + 6];
            // For FF C0 00 11 08 01 E0 02 80, height is 0x01E0 = 480 and width 0x0280 = 640.
            return *width != 0 && *height != 0;
        }
        at += length;
    }
    return false;
}

bool image_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height) {
    static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof PNG_SIGNATURE && std::memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        return png_header_size(bytes, size, width, height) == 0;
    }
    return jpeg_header_size(bytes, size, width, height);
}

bool image_size_fits(unsigned width, unsigned height, int max_side) {
    if (width == 0 || height == 0 || max_side <= 0) return false;
    const unsigned side = static_cast<unsigned>(max_side);
    // The product is taken in 64 bits so two sides up to 65535 cannot wrap; 8192 x 8192 equals
    // IMAGE_MAX_PIXELS exactly and still fits.
    return width <= side && height <= side &&
           static_cast<unsigned long long>(width) * height <= IMAGE_MAX_PIXELS;
}
