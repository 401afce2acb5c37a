/*
 * Holds the client's GL plumbing: shader loading and linking, static vertex buffers, PNG textures
 * with header-only size checks, and the OwnGlPass bracket. upload_png_file goes through
 * png_decode_for_upload to png_decode_checked, which reads only the header and checks it against
 * the context's texture limit before decoding. The rows are then flipped and uploaded into
 * whatever texture is bound. The one shared state is the vertex array object that own_gl_init
 * creates and each OwnGlPass binds; a pass that runs before own_gl_init binds name 0.
 */
#include "gl_resources.h"

#include "base.h"
#include "cache_dir.h"
#include "data_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lodepng.h>
#include <memory>
#include <rlgl.h>

namespace {

// A 1x1 opaque white texel, uploaded in place of any PNG that cannot be used.
const unsigned char WHITE_PIXEL[4] = {0xff, 0xff, 0xff, 0xff};
// Zero means not created; own_gl_release sets it back to zero so that own_gl_init can create it
// again.
GLuint g_vao = 0;

char* load_cached_shader_source(const char* path) {
    // A cache folder someone else could have planted files in is not read.
    if (cache_dir_usable(SHADER_CACHE_DIR) != 0) return nullptr;
    char cached[512];
    std::snprintf(cached, sizeof cached, "%s/%s", SHADER_CACHE_DIR, file_name_part(path));
    FilePtr f(std::fopen(cached, "rb"));
    if (!f) return nullptr;
    size_t length = 0;
    char* data = read_whole_file(f.get(), &length);
    if (!data) return nullptr;
    std::fprintf(stderr, "[shader] %s from server cache (%zu bytes)\n", file_name_part(path), length);
    return data;
}

void upload_rgba(const unsigned char* pixels, unsigned int width, unsigned int height) {
    // RGBA8 rows are whole multiples of 4 bytes, so an unpack alignment of 4 adds no padding
    // between rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

}  // namespace

char* load_file(const char* path) {
    FilePtr f(std::fopen(path, "rb"));
    if (!f) {
        int err = errno;
        std::fprintf(stderr, "fopen %s failed: %d %s\n", path, err, std::strerror(err));
        fatal_exit(1);
    }
    char* data = read_whole_file(f.get(), nullptr);
    // A failed read ends the process just like a failed open, so load_file never returns null.
    if (!data) fatal_exit(1);
    return data;
}

GLuint make_shader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        std::fprintf(stderr, "glCompileShader OK (shader=%u, type=%u)\n", shader, type);
        return shader;
    }
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::unique_ptr<char[]> info(new char[static_cast<size_t>(length) + 1]());
    glGetShaderInfoLog(shader, length, nullptr, info.get());
    std::fprintf(stderr, "glCompileShader failed:\n%s\n", info.get());
    std::fprintf(stderr, "glCompileShader failed (type=%u):\n%s\n", type, info.get());
    return shader;
}

GLuint load_shader(GLenum type, const char* path) {
    char* source = load_cached_shader_source(path);
    if (!source) source = load_file(data_file_path(path).c_str());
    GLuint shader = make_shader(type, source);
    // GL keeps its own copy of the source after glShaderSource, so the source can be freed here.
    std::free(source);
    return shader;
}

GLuint make_program(GLuint vertex_shader, GLuint fragment_shader) {
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex_shader);
    glAttachShader(program, fragment_shader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::unique_ptr<char[]> info(new char[static_cast<size_t>(length) + 1]());
        glGetProgramInfoLog(program, length, nullptr, info.get());
        std::fprintf(stderr, "glLinkProgram failed: %s\n", info.get());
        std::fprintf(stderr, "glLinkProgram FAILED (program=%u): %s\n", program, info.get());
    }
    glDetachShader(program, vertex_shader);
    glDetachShader(program, fragment_shader);
    glDeleteShader(vertex_shader);
    glDeleteShader(fragment_shader);
    return program;
}

GLuint load_program(const char* vertex_path, const char* fragment_path) {
    GLuint vertex_shader = load_shader(GL_VERTEX_SHADER, vertex_path);
    GLuint fragment_shader = load_shader(GL_FRAGMENT_SHADER, fragment_path);
    return make_program(vertex_shader, fragment_shader);
}

GLuint gen_buffer(GLsizei size, const GLfloat* data) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return buffer;
}

void del_buffer(GLuint buffer) { glDeleteBuffers(1, &buffer); }

GLfloat* malloc_faces(int components, int faces) {
    return static_cast<GLfloat*>(std::malloc(sizeof(GLfloat) * 6 * static_cast<size_t>(components * faces)));
}

GLuint gen_faces(int components, int faces, GLfloat* data) {
    // Each quad has six vertices: for example, 3 components and 100 faces upload 4 * 6 * 300 =
    // 7200 bytes.
    GLuint buffer = gen_buffer(static_cast<GLsizei>(sizeof(GLfloat) * 6 * components * faces), data);
    std::free(data);
    return buffer;
}

void flip_image_vertical(unsigned char* rgba, unsigned int width, unsigned int height) {
    const size_t row = static_cast<size_t>(width) * 4;
    // The two indices meet in the middle. With height 4, rows 0 and 3 swap, then rows 1 and 2.
    // With height 3, only rows 0 and 2 swap and row 1 stays. Height 0 or 1 swaps nothing.
    for (unsigned int top = 0, bottom = height; top + 1 < bottom; top++) {
        bottom--;
        std::swap_ranges(rgba + row * top, rgba + row * (top + 1), rgba + row * bottom);
    }
}

void load_png_texture(const char* path) {
    PngImage image;
    const PngResult result = upload_png_file(path, &image);
    // Decoded means upload_png_file has already filled the bound texture.
    if (result == PngResult::Decoded) return;
    if (result == PngResult::Failed) {
        std::fprintf(stderr, "load_png_texture %s failed, error %u: %s\n", path, image.error,
                     lodepng_error_text(image.error));
    } else {
        std::fprintf(stderr, "load_png_texture %s too large (%ux%u)\n", path, image.width, image.height);
    }
    // Every failure still fills level 0, here with one white pixel, so the bound texture is never
    // left without an image.
    upload_rgba(WHITE_PIXEL, 1, 1);
}

unsigned png_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height) {
    // lodepng's own header reader: the decoder sizes its buffers from exactly this.
    LodePNGState state;
    lodepng_state_init(&state);
    const unsigned error = lodepng_inspect(width, height, &state, bytes, size);
    lodepng_state_cleanup(&state);
    return error;
}

bool jpeg_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height) {
    // The input must start with the start-of-image bytes FF D8; shorter input is refused before
    // anything else is read.
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    size_t at = 2;
    while (at + 1 < size) {
        // Like the decoder, anything between segments up to the next 0xFF is skipped.
        if (bytes[at] != 0xFF) {
            at++;
            continue;
        }
        const unsigned char marker = bytes[at + 1];
        // `at` now points just past the marker, at its two-byte big-endian length, which counts
        // itself but not the marker.
        at += 2;
        if (marker == 0xFF) {
            at--;  // fill byte: the marker follows
            continue;
        }
        if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xDA || marker == 0xD9) return false;  // scan data or the end before any frame
        if (at + 2 > size) return false;
        const size_t length = static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2) return false;
        // Markers C0 to CF start a frame, except for the three in that range that are not frame
        // headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // After the length come a precision byte, then height and width, both big-endian: for
        // example, bytes 00 11 08 01 E0 02 80 give height 480 and width 640.
        if (frame) {
            // length, precision, height, width
            if (length < 7 || at + 7 > size) return false;
            *height = static_cast<unsigned>(bytes[at + 3]) << 8 | bytes[at + 4];
            *width = static_cast<unsigned>(bytes[at + 5]) << 8 | bytes[at + 6];
            return *width != 0 && *height != 0;
        }
        // Skipping by the length lands on the byte just after the segment, where the search for
        // the next 0xFF resumes.
        at += length;
    }
    return false;
}

bool image_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height) {
    static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Anything without the 8-byte PNG signature is tried as a JPEG.
    if (size >= sizeof PNG_SIGNATURE && std::memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        return png_header_size(bytes, size, width, height) == 0;
    }
    return jpeg_header_size(bytes, size, width, height);
}

bool image_size_fits(unsigned width, unsigned height, int max_side) {
    // A max_side of 0 or less refuses every image; texture_max_side returns its initial 0 if GL
    // writes nothing.
    if (width == 0 || height == 0 || max_side <= 0) return false;
    const unsigned side = static_cast<unsigned>(max_side);
    // The product is taken in 64 bits so it cannot wrap: 8192 x 8192 is exactly IMAGE_MAX_PIXELS
    // and passes, while 8192 x 8193 fails whatever max_side allows.
    return width <= side && height <= side &&
           static_cast<unsigned long long>(width) * height <= IMAGE_MAX_PIXELS;
}

int texture_max_side() {
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    return max_side;
}

PngImage::~PngImage() { std::free(pixels); }

PngResult png_decode_checked(const char* path, int max_side, PngImage* image) {
    unsigned char* raw = nullptr;
    size_t size = 0;
    image->error = lodepng_load_file(&raw, &size, path);
    // The file bytes are owned here and freed on every return below, whether decoding succeeds or
    // not.
    std::unique_ptr<unsigned char, FreeDeleter> file(raw);
    if (image->error) return PngResult::Failed;
    image->error = png_header_size(file.get(), size, &image->width, &image->height);
    if (image->error) return PngResult::Failed;
    // The size is checked before decoding, so an oversized header never gets a pixel buffer
    // allocated; width and height keep the values read, for the caller's message.
    if (!image_size_fits(image->width, image->height, max_side)) return PngResult::TooLarge;
    image->error = lodepng_decode32(&image->pixels, &image->width, &image->height, file.get(), size);
    return image->error ? PngResult::Failed : PngResult::Decoded;
}

PngResult png_decode_for_upload(const char* path, int max_side, PngImage* image) {
    const PngResult result = png_decode_checked(path, max_side, image);
    if (result == PngResult::Decoded) flip_image_vertical(image->pixels, image->width, image->height);
    return result;
}

void upload_png_image(const PngImage& image) { upload_rgba(image.pixels, image.width, image.height); }

PngResult upload_png_file(const char* path, PngImage* image) {
    // The limit is this context's GL_MAX_TEXTURE_SIZE, so this call belongs on the render thread.
    const PngResult result = png_decode_for_upload(path, texture_max_side(), image);
    if (result == PngResult::Decoded) upload_png_image(*image);
    return result;
}

void own_gl_init() {
    if (g_vao == 0) glGenVertexArrays(1, &g_vao);
}

void own_gl_release() {
    if (g_vao != 0) glDeleteVertexArrays(1, &g_vao);
    g_vao = 0;
}

OwnGlPass::OwnGlPass() {
    // Raylib's pending batch is drawn first, with raylib's own state, before the client's vertex
    // array is bound over it.
    rlDrawRenderBatchActive();
    glBindVertexArray(g_vao);
}

OwnGlPass::~OwnGlPass() {
    // Resets whatever the client's pass may have changed to the values set below, so raylib's next
    // batch starts from them; unpack alignment goes back to 1, not upload_rgba's 4.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glDepthFunc(GL_LEQUAL);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}
