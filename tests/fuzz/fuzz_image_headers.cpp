// Arbitrary bytes through the image header readers that run before any
// decode: no read outside the bytes, no undefined behaviour, and a readable
// header always has two non-zero sides.
#include "fuzz_checks.h"
#include "image_headers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read one past the end is caught.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);

    unsigned width = 0;
    unsigned height = 0;
    if (jpeg_header_size(bytes.get(), size, &width, &height)) {
        check(width > 0 && width <= 0xFFFF && height > 0 && height <= 0xFFFF);
    }
    width = height = 0;
    if (png_header_size(bytes.get(), size, &width, &height) == 0) check(width > 0 && height > 0);
    width = height = 0;
    if (image_header_size(bytes.get(), size, &width, &height)) {
        check(width > 0 && height > 0);
        if (image_size_fits(width, height, 16384)) {
            check(static_cast<unsigned long long>(width) * height <= IMAGE_MAX_PIXELS);
        }
    }
    return 0;
}
