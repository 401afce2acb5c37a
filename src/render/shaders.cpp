/*
 * Loads the five shader programs and records, per program, the GL locations of its attributes and
 * uniforms in a ShaderAttribs. Each program has a table pairing a member pointer with a GLSL name
 * and whether that name is an attribute or a uniform. refresh walks that table and fills each
 * named field. SHADER_PROGRAMS ties each program's sources to its refresh function, and
 * shaders_load_all zeroes the records, builds each pair through load_program and hands the result
 * to that refresh.
 */
#include "shaders.h"

#include <cstring>

namespace {

// Chooses between glGetAttribLocation and glGetUniformLocation for a lookup.
enum class Kind { Attribute, Uniform };

struct Lookup {
    // Pointer to the ShaderAttribs member that receives the location.
    GLint ShaderAttribs::*field;
    Kind kind;
    const char* name;
};

// The look-ups of each program, in the order they are made.
constexpr Lookup BLOCK_LOOKUPS[] = {
    {&ShaderAttribs::position, Kind::Attribute, "position"},
    {&ShaderAttribs::normal, Kind::Attribute, "normal"},
    {&ShaderAttribs::uv, Kind::Attribute, "uv"},
    {&ShaderAttribs::matrix, Kind::Uniform, "matrix"},
    {&ShaderAttribs::sampler, Kind::Uniform, "sampler"},
    {&ShaderAttribs::aux1, Kind::Uniform, "sky_sampler"},
    {&ShaderAttribs::aux2, Kind::Uniform, "daylight"},
    {&ShaderAttribs::aux3, Kind::Uniform, "fog_distance"},
    {&ShaderAttribs::aux4, Kind::Uniform, "ortho"},
    {&ShaderAttribs::camera, Kind::Uniform, "camera"},
    {&ShaderAttribs::timer, Kind::Uniform, "timer"},
};
constexpr Lookup LINE_LOOKUPS[] = {
    {&ShaderAttribs::position, Kind::Attribute, "position"},
    {&ShaderAttribs::matrix, Kind::Uniform, "matrix"},
};
// The aux fields name different uniforms per program: aux1 is sky_sampler for blocks, is_sign for
// text and color for the interface.
constexpr Lookup TEXT_LOOKUPS[] = {
    {&ShaderAttribs::position, Kind::Attribute, "position"},
    {&ShaderAttribs::uv, Kind::Attribute, "uv"},
    {&ShaderAttribs::matrix, Kind::Uniform, "matrix"},
    {&ShaderAttribs::sampler, Kind::Uniform, "sampler"},
    {&ShaderAttribs::aux1, Kind::Uniform, "is_sign"},
};
constexpr Lookup SKY_LOOKUPS[] = {
    {&ShaderAttribs::position, Kind::Attribute, "position"},
    {&ShaderAttribs::normal, Kind::Attribute, "normal"},
    {&ShaderAttribs::uv, Kind::Attribute, "uv"},
    {&ShaderAttribs::matrix, Kind::Uniform, "matrix"},
    {&ShaderAttribs::sampler, Kind::Uniform, "sampler"},
    {&ShaderAttribs::timer, Kind::Uniform, "timer"},
};
constexpr Lookup UI_LOOKUPS[] = {
    {&ShaderAttribs::position, Kind::Attribute, "position"},
    {&ShaderAttribs::matrix, Kind::Uniform, "matrix"},
    {&ShaderAttribs::aux1, Kind::Uniform, "color"},
};

// Fields absent from the table keep their prior value, which shaders_load_all sets to zero; a name
// the linked program lacks gets -1 from GL.
template <size_t N>
void refresh(GLuint program, void* arg, const Lookup (&lookups)[N]) {
    auto* record = static_cast<ShaderAttribs*>(arg);
    record->program = program;
    for (const Lookup& lookup : lookups) {
        record->*lookup.field = lookup.kind == Kind::Attribute ? glGetAttribLocation(program, lookup.name)
                                                               : glGetUniformLocation(program, lookup.name);
    }
}

}  // namespace

void refresh_block_attrib(GLuint program, void* arg) { refresh(program, arg, BLOCK_LOOKUPS); }
void refresh_line_attrib(GLuint program, void* arg) { refresh(program, arg, LINE_LOOKUPS); }
void refresh_text_attrib(GLuint program, void* arg) { refresh(program, arg, TEXT_LOOKUPS); }
void refresh_sky_attrib(GLuint program, void* arg) { refresh(program, arg, SKY_LOOKUPS); }
void refresh_ui_attrib(GLuint program, void* arg) { refresh(program, arg, UI_LOOKUPS); }

// shaders_load_all passes entry i's program to its refresh with records[i], so the order here sets
// each program's index.
const ShaderProgramInfo SHADER_PROGRAMS[SHADER_PROGRAM_COUNT] = {
    {"block", "shaders/block_vertex.glsl", "shaders/block_fragment.glsl", refresh_block_attrib},
    {"line", "shaders/line_vertex.glsl", "shaders/line_fragment.glsl", refresh_line_attrib},
    {"text", "shaders/text_vertex.glsl", "shaders/text_fragment.glsl", refresh_text_attrib},
    {"sky", "shaders/sky_vertex.glsl", "shaders/sky_fragment.glsl", refresh_sky_attrib},
    {"ui", "shaders/ui_vertex.glsl", "shaders/ui_fragment.glsl", refresh_ui_attrib},
};

void shaders_load_all(ShaderAttribs records[SHADER_PROGRAM_COUNT]) {
    // Zeroed first, so members that a program's table never names read 0.
    std::memset(records, 0, sizeof(ShaderAttribs) * SHADER_PROGRAM_COUNT);
    for (int i = 0; i < SHADER_PROGRAM_COUNT; i++) {
        const ShaderProgramInfo& info = SHADER_PROGRAMS[i];
        info.refresh(load_program(info.vertex_path, info.fragment_path), &records[i]);
    }
}
