// PNG files into textures: decoded only once the header shows a size a texture
// can take, turned bottom row first as GL takes them, uploaded to the texture
// bound to GL_TEXTURE_2D. Decoding runs on any thread; whatever calls GL needs
// the render thread.
#pragma once

#include "image_headers.h"

// Decoded RGBA8 pixels, rows top first, freed with the object.
struct PngImage {
    unsigned char* pixels = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    unsigned error = 0;  // lodepng's code when the file could not be read or decoded
    PngImage() = default;
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    ~PngImage();
};
enum class PngResult { Decoded, Failed, TooLarge };

// Reverses the row order in place; allocates nothing.
void flip_image_vertical(unsigned char* rgba, unsigned int width, unsigned int height);
// An image past image_size_fits(max_side) is never decoded (TooLarge; width
// and height say why). Never throws: a failed allocation is Failed with
// lodepng's out-of-memory code.
PngResult png_decode_checked(const char* path, int max_side, PngImage* image);
// png_decode_checked, then the rows turned bottom first.
PngResult png_decode_for_upload(const char* path, int max_side, PngImage* image);
// GL_MAX_TEXTURE_SIZE of the current context (render thread).
int texture_max_side();
// Fills level 0 of the bound texture with an image from png_decode_for_upload.
void upload_png_image(const PngImage& image);
// png_decode_for_upload against this context's texture size, then
// upload_png_image; nothing is uploaded unless Decoded (`image` tells why).
PngResult upload_png_file(const char* path, PngImage* image);
// Fills level 0 of the texture bound to GL_TEXTURE_2D; a PNG that cannot be
// decoded, or that png_decode_checked refuses as too large, becomes one white pixel.
void load_png_texture(const char* path);
