// Small read-backs shared by the GL tests.
#pragma once

#include "gl_resources.h"

// Size in bytes of a buffer object, read back from GL.
inline GLint buffer_size(GLuint buffer) {
    GLint size = -1;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
}
