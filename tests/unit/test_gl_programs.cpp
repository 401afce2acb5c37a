/*
 * Checks that load_file on a missing path exits with status 1, printing the failed fopen with its
 * errno and message.
 */
#include "gl_programs.h"

#include <gtest/gtest.h>

TEST(LoadFileDeathTest, MissingFileEndsTheProcessWithStatusOne) {
    EXPECT_EXIT(load_file("shaders/does_not_exist.glsl"), testing::ExitedWithCode(1),
                "fopen shaders/does_not_exist.glsl failed: 2 No such file or directory");
}
