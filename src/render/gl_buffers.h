// The static vertex buffers the client's own passes draw from, and the face
// arrays they are filled from. GL calls need the render thread.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Static GL_ARRAY_BUFFER with a copy of the data; the caller deletes it.
GLuint gen_buffer(GLsizei size, const GLfloat* data);
void del_buffer(GLuint buffer);
// Float array for `faces` quads of 6 vertices of `components` floats each.
GLfloat* malloc_faces(int components, int faces);
// Uploads an array from malloc_faces and frees it.
GLuint gen_faces(int components, int faces, GLfloat* data);
