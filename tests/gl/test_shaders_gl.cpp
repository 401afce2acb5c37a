/*
 * Checks the shader programs against a live GL context. shaders_load_all must link every program
 * and find each attribute or uniform location that program looks up. refresh_ui_attrib, given a
 * relinked UI program, must store -1 for a name the new program lacks and leave fields it never
 * looks up at 0.
 */
#include "gl_programs.h"
#include "shaders.h"

#include <gtest/gtest.h>

namespace {

const char* UI_VERTEX = "#version 330 core\nuniform mat4 matrix;\nin vec2 position;\n"
                        "void main() { gl_Position = matrix * vec4(position, 0.0, 1.0); }\n";
const char* UI_FRAGMENT_WITHOUT_COLOR = "#version 330 core\nout vec4 frag_color;\n"
                                        "void main() { frag_color = vec4(1.0); }\n";

// The status starts at GL_FALSE, so a failed query reads as an unlinked program.
GLint link_status(GLuint program) {
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
}

}  // namespace

TEST(ShaderPrograms, EveryNameOfEveryShippedProgramIsActive) {
    ShaderAttribs records[SHADER_PROGRAM_COUNT];
    shaders_load_all(records);
    // Fields a program does not look up stay 0; every looked-up one must be found.
    const ShaderAttribs& block = records[SHADER_BLOCK];
    for (GLint location : {block.position, block.normal, block.uv, block.matrix, block.sampler, block.aux1,
                           block.aux2, block.aux3, block.aux4, block.camera, block.timer}) {
        EXPECT_GE(location, 0);
    }
    const ShaderAttribs& line = records[SHADER_LINE];
    EXPECT_GE(line.position, 0);
    EXPECT_GE(line.matrix, 0);
    const ShaderAttribs& text = records[SHADER_TEXT];
    for (GLint location : {text.position, text.uv, text.matrix, text.sampler, text.aux1}) EXPECT_GE(location, 0);
    const ShaderAttribs& sky = records[SHADER_SKY];
    for (GLint location : {sky.position, sky.normal, sky.uv, sky.matrix, sky.sampler, sky.timer})
        EXPECT_GE(location, 0);
    const ShaderAttribs& ui = records[SHADER_UI];
    for (GLint location : {ui.position, ui.matrix, ui.aux1}) EXPECT_GE(location, 0);
    // The UI program does not look up a normal and the line program does not look up aux1, so both
    // keep 0.
    EXPECT_EQ(ui.normal, 0);
    EXPECT_EQ(line.aux1, 0);
    for (const ShaderAttribs& r : records) {
        EXPECT_EQ(link_status(r.program), GL_TRUE);
        glDeleteProgram(r.program);
    }
}

TEST(ShaderPrograms, RefreshForAProgramWithoutAUniformStoresMinusOne) {
    ShaderAttribs ui = {};
    refresh_ui_attrib(load_program("shaders/ui_vertex.glsl", "shaders/ui_fragment.glsl"), &ui);
    ASSERT_GE(ui.aux1, 0);
    GLuint old_program = ui.program;

    // This fragment shader declares no uniform, so whatever name aux1 is looked up by is not
    // active and GL returns -1 for it.
    GLuint replacement = make_program(make_shader(GL_VERTEX_SHADER, UI_VERTEX),
                                      make_shader(GL_FRAGMENT_SHADER, UI_FRAGMENT_WITHOUT_COLOR));
    ASSERT_EQ(link_status(replacement), GL_TRUE);
    refresh_ui_attrib(replacement, &ui);
    EXPECT_EQ(ui.program, replacement);
    EXPECT_EQ(ui.aux1, -1);
    // The vertex shader still uses matrix, so that location is found again.
    EXPECT_GE(ui.matrix, 0);
    EXPECT_EQ(ui.camera, 0);  // not looked up by ui: untouched
    // The first program is deleted only after refresh_ui_attrib has moved the record to the
    // replacement.
    glDeleteProgram(old_program);
    glDeleteProgram(replacement);
}
