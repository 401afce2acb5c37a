// The client's five shader programs and the records of their locations.
#pragma once

#include "gl_programs.h"

struct ShaderAttribs {
    GLuint program;
    GLint position;
    GLint normal;
    GLint uv;
    GLint matrix;
    GLint sampler;
    GLint camera;
    GLint timer;
    GLint aux1;
    GLint aux2;
    GLint aux3;
    GLint aux4;
};

// Refills a record (passed as `arg`) for a newly linked program.
using ShaderRefreshFn = void (*)(GLuint program, void* arg);

void refresh_block_attrib(GLuint program, void* arg);
void refresh_line_attrib(GLuint program, void* arg);
void refresh_text_attrib(GLuint program, void* arg);
void refresh_sky_attrib(GLuint program, void* arg);
void refresh_ui_attrib(GLuint program, void* arg);

enum ShaderProgramIndex { SHADER_BLOCK, SHADER_LINE, SHADER_TEXT, SHADER_SKY, SHADER_UI, SHADER_PROGRAM_COUNT };

struct ShaderProgramInfo {
    const char* name;  // registry name of the hot reload
    const char* vertex_path;
    const char* fragment_path;
    ShaderRefreshFn refresh;
};

// In start-up order. The frame draws with block and ui (the HUD's item shapes
// and bars) and sky; line and text are only loaded and kept current by the hot
// reload.
extern const ShaderProgramInfo SHADER_PROGRAMS[SHADER_PROGRAM_COUNT];

// Zero-fills the records, then loads every program from its sources (cache
// first) and looks its names up. Ends the process when a source is missing.
void shaders_load_all(ShaderAttribs records[SHADER_PROGRAM_COUNT]);
