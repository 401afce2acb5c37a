/*
 * Tests that load_png_texture uploads into whatever texture is bound to unit 0. BoundTexture
 * creates and binds that texture and reads level 0 back with glGetTexImage. The cases cover row
 * order (the PNG's bottom row comes first), a broken file, and an image too large to decode. Both
 * failure cases must yield a 1x1 white texel and a stderr message. In the oversized case, peak
 * resident memory shows the image was never decoded.
 */
#include "png_images.h"

#include "../unit/test_images.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Bound on unit 0 before load_png_texture runs, so that the upload lands in this texture. It is
// deleted when the object goes out of scope.
struct BoundTexture {
    GLuint name = 0;
    BoundTexture() {
        glGenTextures(1, &name);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
    }
    ~BoundTexture() { glDeleteTextures(1, &name); }
    GLint level0(GLenum what) const {
        // Stays -1 if the query writes nothing.
        GLint value = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
        return value;
    }
    std::vector<unsigned char> pixels() const {
        // Sized from level 0 as width × height × 4. A pack alignment of 1 keeps rows unpadded,
        // whatever their width.
        std::vector<unsigned char> out(static_cast<size_t>(level0(GL_TEXTURE_WIDTH) * level0(GL_TEXTURE_HEIGHT) * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

// mkstemp makes the name unique. The file is then closed and removed, and the suffix added, so the
// path starts out free. The destructor removes whatever the test wrote there.
struct TempFile {
    std::string path;
    explicit TempFile(const char* suffix) {
        char name[] = "/tmp/quillmere_test_XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        unlink(name);
        path = std::string(name) + suffix;
    }
    ~TempFile() { unlink(path.c_str()); }
};

}  // namespace

TEST(PngTexture, IsUploadedBottomRowFirst) {
    // 2 x 3 image, every row a different grey; row 0 is the top of the PNG.
    unsigned char image[2 * 3 * 4];
    // The rows get greys 10, 110 and 210, top to bottom.
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 2; col++) {
            unsigned char* p = image + (row * 2 + col) * 4;
            p[0] = p[1] = p[2] = static_cast<unsigned char>(10 + row * 100);
            p[3] = 255;
        }
    }
    TempFile png(".png");
    ASSERT_EQ(lodepng_encode32_file(png.path.c_str(), image, 2, 3), 0u);

    BoundTexture texture;
    load_png_texture(png.path.c_str());
    ASSERT_EQ(texture.level0(GL_TEXTURE_WIDTH), 2);
    ASSERT_EQ(texture.level0(GL_TEXTURE_HEIGHT), 3);
    std::vector<unsigned char> back = texture.pixels();
    EXPECT_EQ(back[0], 210);          // first texel row: the PNG's bottom row
    // The 2-texel rows are 8 bytes long, so the third texel row starts at byte 16, which holds the
    // PNG's top grey, 10.
    EXPECT_EQ(back[2 * 4 * 2], 10);   // last texel row: the PNG's top row
}

TEST(PngTexture, ABrokenFileBecomesOneWhitePixel) {
    TempFile broken(".png");
    FILE* f = std::fopen(broken.path.c_str(), "wb");
    std::fputs("not a png at all", f);
    std::fclose(f);

    BoundTexture texture;
    testing::internal::CaptureStderr();
    load_png_texture(broken.path.c_str());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("load_png_texture " + broken.path + " failed, error "), std::string::npos) << log;
    ASSERT_EQ(texture.level0(GL_TEXTURE_WIDTH), 1);
    ASSERT_EQ(texture.level0(GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(texture.pixels(), (std::vector<unsigned char>{255, 255, 255, 255}));
}

TEST(PngTexture, AnImageTooLargeForATextureBecomesOneWhitePixelUndecoded) {
    TempFile huge(".png");
    // Small on disk, but 30000 × 30000 × 4 bytes, about 3.6 GB, once decoded.
    write_bytes(huge.path, zero_png(30000, 30000));  // 3.6 GB once decoded

    BoundTexture texture;
    const long peak_before = peak_resident_kb();
    testing::internal::CaptureStderr();
    load_png_texture(huge.path.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    // Peak resident memory may grow by less than 64 MB, which shows the pixels were never decoded.
    // The log must give the dimensions, and GL must report no error.
    EXPECT_LT(peak_resident_kb() - peak_before, 64 * 1024);
    EXPECT_NE(log.find("load_png_texture " + huge.path + " too large (30000x30000)\n"), std::string::npos) << log;
    ASSERT_EQ(texture.level0(GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(texture.pixels(), (std::vector<unsigned char>{255, 255, 255, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
