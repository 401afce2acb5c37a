/*
 * Brackets the client's own GL drawing between raylib draws: own_gl_init makes one vertex array
 * object, each OwnGlPass binds it, and its destructor restores the bindings, blending, depth
 * function and unpack alignment raylib draws with.
 */
#include "own_gl_pass.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <rlgl.h>

namespace {

struct OwnGlPassState {
    GLuint vertex_array = 0;  // made by own_gl_init, bound by every pass
};
OwnGlPassState g_own_pass;

}  // namespace

void own_gl_init() {
    if (g_own_pass.vertex_array == 0) glGenVertexArrays(1, &g_own_pass.vertex_array);
}

void own_gl_release() {
    if (g_own_pass.vertex_array != 0) glDeleteVertexArrays(1, &g_own_pass.vertex_array);
    g_own_pass.vertex_array = 0;
}

OwnGlPass::OwnGlPass() {
    // Flushed first, so queued raylib geometry is drawn before this pass changes GL state.
    rlDrawRenderBatchActive();
    glBindVertexArray(g_own_pass.vertex_array);
}

OwnGlPass::~OwnGlPass() {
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
