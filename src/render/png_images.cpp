/*
 * Loads PNG files into the texture bound to GL_TEXTURE_2D. The file is read whole and its header
 * size is checked against the limit before lodepng decodes it. The rows are then flipped so the
 * bottom row comes first, and the pixels are uploaded as RGBA level 0. load_png_texture logs any
 * failure and uploads a single white pixel instead, so the texture always ends up with some image.
 */
#include "png_images.h"

#include "base.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <lodepng.h>
#include <memory>

namespace {

const unsigned char WHITE_PIXEL[4] = {0xff, 0xff, 0xff, 0xff};

void upload_rgba(const unsigned char* pixels, unsigned int width, unsigned int height) {
    // RGBA8 rows are 4 times width bytes, always a multiple of 4, so alignment 4 is exact;
    // OwnGlPass's destructor sets it back to 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

}  // namespace

PngImage::~PngImage() { std::free(pixels); }

void flip_image_vertical(unsigned char* rgba, unsigned int width, unsigned int height) {
    const size_t row = static_cast<size_t>(width) * 4;
    // Swaps row top with row bottom, moving inward: for height 5 it swaps 0 with 4 and 1 with 3
    // and leaves row 2; height 0 or 1 does nothing.
    for (unsigned int top = 0, bottom = height; top + 1 < bottom; top++) {
        bottom--;
        std::swap_ranges(rgba + row * top, rgba + row * (top + 1), rgba + row * bottom);
    }
}

PngResult png_decode_checked(const char* path, int max_side, PngImage* image) {
    unsigned char* raw = nullptr;
    size_t size = 0;
    image->error = lodepng_load_file(&raw, &size, path);
    // Owns the file buffer from here, so every return below frees it.
    std::unique_ptr<unsigned char, FreeDeleter> file(raw);
    if (image->error) return PngResult::Failed;
    image->error = png_header_size(file.get(), size, &image->width, &image->height);
    if (image->error) return PngResult::Failed;
    // The size check needs only the header, so an oversize image never costs pixel memory.
    if (!image_size_fits(image->width, image->height, max_side)) return PngResult::TooLarge;
    image->error = lodepng_decode32(&image->pixels, &image->width, &image->height, file.get(), size);
    return image->error ? PngResult::Failed : PngResult::Decoded;
}

PngResult png_decode_for_upload(const char* path, int max_side, PngImage* image) {
    const PngResult result = png_decode_checked(path, max_side, image);
    if (result == PngResult::Decoded) flip_image_vertical(image->pixels, image->width, image->height);
    return result;
}

int texture_max_side() {
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    return max_side;
}

void upload_png_image(const PngImage& image) { upload_rgba(image.pixels, image.width, image.height); }

PngResult upload_png_file(const char* path, PngImage* image) {
    const PngResult result = png_decode_for_upload(path, texture_max_side(), image);
    if (result == PngResult::Decoded) upload_png_image(*image);
    return result;
}

void load_png_texture(const char* path) {
    PngImage image;
    const PngResult result = upload_png_file(path, &image);
    if (result == PngResult::Decoded) return;
    if (result == PngResult::Failed) {
        std::fprintf(stderr, "load_png_texture %s failed, error %u: %s\n", path, image.error,
                     lodepng_error_text(image.error));
    } else {
        std::fprintf(stderr, "load_png_texture %s too large (%ux%u)\n", path, image.width, image.height);
    }
    upload_rgba(WHITE_PIXEL, 1, 1);
}
