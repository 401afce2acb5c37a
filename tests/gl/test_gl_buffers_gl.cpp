/*
 * Exercises buffer helpers against a live GL context: face uploads are sized by components and
 * faces, gen_buffer stores its data and leaves no array buffer bound, and del_buffer frees the
 * name.
 */
#include "gl_buffers.h"

#include "gl_helpers.h"

#include <gtest/gtest.h>

TEST(FaceBuffers, UploadComponentsTimesFacesTimes24Bytes) {
    struct Case {
        int components, faces;
        GLint bytes;
    } cases[] = {{10, 6, 1440}, {10, 4, 960}, {2, 1, 48}};
    for (const Case& c : cases) {
        GLfloat* data = malloc_faces(c.components, c.faces);
        // Each face is six vertices of four-byte floats: 10 components × 6 faces × 6 × 4 = 1440
        // bytes, and 2 × 1 × 6 × 4 = 48.
        for (int i = 0; i < c.components * c.faces * 6; i++) data[i] = 0.0f;
        GLuint buffer = gen_faces(c.components, c.faces, data);
        EXPECT_EQ(buffer_size(buffer), c.bytes);
        del_buffer(buffer);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GenBuffer, HoldsTheDataAndLeavesNothingBound) {
    const GLfloat data[4] = {1, 2, 3, 4};
    GLuint buffer = gen_buffer(sizeof data, data);
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    GLfloat back[4] = {};
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof back, back);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(back[3], 4.0f);
    del_buffer(buffer);
    EXPECT_FALSE(glIsBuffer(buffer));
}
