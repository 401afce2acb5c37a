/*
 * Allocates quad vertex arrays on the heap and uploads them into static GL array buffers, freeing
 * each array once GL holds its copy.
 */
#include "gl_buffers.h"

#include <cstdlib>

GLuint gen_buffer(GLsizei size, const GLfloat* data) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
    // No buffer is left bound for later draws.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return buffer;
}

void del_buffer(GLuint buffer) { glDeleteBuffers(1, &buffer); }

GLfloat* malloc_faces(int components, int faces) {
    return static_cast<GLfloat*>(std::malloc(sizeof(GLfloat) * 6 * static_cast<size_t>(components * faces)));
}

GLuint gen_faces(int components, int faces, GLfloat* data) {
    GLuint buffer = gen_buffer(static_cast<GLsizei>(sizeof(GLfloat) * 6 * components * faces), data);
    std::free(data);
    return buffer;
}
