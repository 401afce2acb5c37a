/*
 * Turns shader source files into linked GL programs. load_program loads each stage through
 * load_shader, which prefers a copy in SHADER_CACHE_DIR and falls back to the data file, then
 * compiles it with make_shader; make_program links the two stages. Compile and link failures are
 * logged to stderr, but the GL name is still returned, so callers always get a program back.
 */
#include "gl_programs.h"

#include "base.h"
#include "cache_dir.h"
#include "data_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

char* load_cached_shader_source(const char* path) {
    // A cache folder someone else could have planted files in is not read.
    if (cache_dir_usable(SHADER_CACHE_DIR) != 0) return nullptr;
    char cached[512];
    // Only the file name part of `path` is looked up, so the cache is one flat folder; snprintf
    // cuts a longer path at the buffer's 512 bytes.
    std::snprintf(cached, sizeof cached, "%s/%s", SHADER_CACHE_DIR, file_name_part(path));
    FilePtr f(std::fopen(cached, "rb"));
    if (!f) return nullptr;
    size_t length = 0;
    char* data = read_whole_file(f.get(), &length);
    // Every failure here returns nullptr, which sends load_shader to the data file instead.
    if (!data) return nullptr;
    std::fprintf(stderr, "[shader] %s from server cache (%zu bytes)\n", file_name_part(path), length);
    return data;
}

}  // namespace

char* load_file(const char* path) {
    FilePtr f(std::fopen(path, "rb"));
    if (!f) {
        int err = errno;
        std::fprintf(stderr, "fopen %s failed: %d %s\n", path, err, std::strerror(err));
        // Both an unopenable file and a failed read end the process, so load_file never returns
        // null.
        fatal_exit(1);
    }
    char* data = read_whole_file(f.get(), nullptr);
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
    // The extra zeroed byte keeps the log NUL-terminated even when the driver reports a length of
    // 0.
    std::unique_ptr<char[]> info(new char[static_cast<size_t>(length) + 1]());
    glGetShaderInfoLog(shader, length, nullptr, info.get());
    std::fprintf(stderr, "glCompileShader failed:\n%s\n", info.get());
    std::fprintf(stderr, "glCompileShader failed (type=%u):\n%s\n", type, info.get());
    return shader;
}

GLuint load_shader(GLenum type, const char* path) {
    char* source = load_cached_shader_source(path);
    if (!source) source = load_file(data_file_path(path).c_str());
    // The source is freed right after compiling, because GL copies it in glShaderSource.
    GLuint shader = make_shader(type, source);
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
    // Both shaders are detached and deleted even after a failed link, so the caller owns only the
    // program.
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
