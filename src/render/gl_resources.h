// GL resources: shader files, programs, buffers, PNG textures and the image
// header checks, and the bracket around the client's own GL passes. GL calls
// need the render thread.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstddef>
#include <string>

// Folder the shader hot reload downloads into; read first at start-up.
inline constexpr const char* SHADER_CACHE_DIR = "/tmp/quillmere_shaders";

// Whole file, NUL-terminated, caller frees with free(). Ends the process with
// status 1 after "fopen %s failed: %d %s" when the file cannot be opened.
char* load_file(const char* path);

// Compiles one shader; returns its name also when compilation failed.
GLuint make_shader(GLenum type, const char* source);
// Compiles the cached copy in SHADER_CACHE_DIR when there is one, else the local file.
GLuint load_shader(GLenum type, const char* path);
// Links the two shaders (then detaches and deletes them); returns the program
// also when linking failed.
GLuint make_program(GLuint vertex_shader, GLuint fragment_shader);
GLuint load_program(const char* vertex_path, const char* fragment_path);

// Static GL_ARRAY_BUFFER with a copy of the data; the caller deletes it.
GLuint gen_buffer(GLsizei size, const GLfloat* data);
void del_buffer(GLuint buffer);
// Float array for `faces` quads of 6 vertices of `components` floats each.
GLfloat* malloc_faces(int components, int faces);
// Uploads an array from malloc_faces and frees it.
GLuint gen_faces(int components, int faces, GLfloat* data);

// Reverses the row order in place; allocates nothing.
void flip_image_vertical(unsigned char* rgba, unsigned int width, unsigned int height);
// Fills level 0 of the texture bound to GL_TEXTURE_2D; a PNG that cannot be
// decoded, or that png_decode_checked refuses as too large, becomes one white pixel.
void load_png_texture(const char* path);

// Largest image any decode path accepts: 64 Mi pixels (8192 x 8192).
inline constexpr unsigned long long IMAGE_MAX_PIXELS = 64ull << 20;

// Width and height from a PNG's IHDR, read without decoding: 0, or lodepng's
// error code when the signature or the header is not valid.
unsigned png_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height);
// Width and height from a JPEG's first frame header (SOFn), read without
// decoding; false when the markers before it cannot be walked or a side is 0.
bool jpeg_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height);
// The header of a PNG (by its signature) or else of a JPEG; false when unreadable.
bool image_header_size(const unsigned char* bytes, size_t size, unsigned* width, unsigned* height);
// True when no side is 0 or over max_side and the image has at most IMAGE_MAX_PIXELS.
bool image_size_fits(unsigned width, unsigned height, int max_side);
// GL_MAX_TEXTURE_SIZE of the current context (render thread).
int texture_max_side();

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
// Reads a PNG file and checks its header before decoding it: an image that
// does not fit image_size_fits(max_side) is never decoded (TooLarge; width and
// height say why). Nothing on this path throws: a failed allocation is Failed
// with lodepng's out-of-memory code.
PngResult png_decode_checked(const char* path, int max_side, PngImage* image);
// png_decode_checked, then the rows turned bottom first as GL takes them
// (any thread).
PngResult png_decode_for_upload(const char* path, int max_side, PngImage* image);
// Fills level 0 of the texture bound to GL_TEXTURE_2D with an image from
// png_decode_for_upload (render thread).
void upload_png_image(const PngImage& image);
// png_decode_for_upload against this context's texture size, then
// upload_png_image (render thread). Nothing is uploaded unless Decoded;
// `image` tells why.
PngResult upload_png_file(const char* path, PngImage* image);

// Brackets the client's own GL drawing between raylib's batched draws:
// flushes raylib's batch, binds the client's vertex array object, and on
// destruction unbinds it and puts back the state raylib relies on.
class OwnGlPass {
public:
    OwnGlPass();
    ~OwnGlPass();
    OwnGlPass(const OwnGlPass&) = delete;
    OwnGlPass& operator=(const OwnGlPass&) = delete;
};
// Creates the vertex array object own passes bind (once, after the window opened).
void own_gl_init();
void own_gl_release();
