// An image's size from its header before anything is decoded (a PNG's IHDR, a
// JPEG's frame header), and whether that size may be decoded at all. Pure; any
// thread.
#pragma once

#include <cstddef>

// Largest image any decode path accepts: 64 Mi pixels (8192 x 8192).
inline constexpr unsigned long long IMAGE_MAX_PIXELS = 64ull << 20;

// 0, or lodepng's error code when the signature or the header is not valid.
unsigned png_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height);
// From the first frame header (SOFn); false when the markers before it cannot
// be walked or a side is 0.
bool jpeg_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height);
// The header of a PNG (by its signature) or else of a JPEG; false when unreadable.
bool image_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height);
// True when no side is 0 or over max_side and the image has at most IMAGE_MAX_PIXELS.
bool image_size_fits(unsigned width, unsigned height, int max_side);
