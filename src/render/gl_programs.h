// Shader programs from their source files (the hot reload's downloaded copy
// first): compiling and linking. GL calls need the render thread.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Folder the shader hot reload downloads into; read first at start-up.
inline constexpr const char* SHADER_CACHE_DIR = "/tmp/quillmere_shaders";

// Whole file, NUL-terminated, caller frees with free(). Ends the process with
// status 1 after "fopen %s failed: %d %s" when the file cannot be opened.
char* load_file(const char* path);

// Compiles one shader; returns its name also when compilation failed.
GLuint make_shader(GLenum type, const char* source);
// Compiles the cached copy in SHADER_CACHE_DIR when there is one, else the local file.
GLuint load_shader(GLenum type, const char* path);
// Links, then detaches and deletes both shaders; returns the program also when
// linking failed.
GLuint make_program(GLuint vertex_shader, GLuint fragment_shader);
GLuint load_program(const char* vertex_path, const char* fragment_path);
