/*
 * Tests shader compilation and program linking against a live GL context, reading compile and link
 * state back through GL queries and the messages make_shader, make_program and load_shader write
 * to stderr. The cache tests plant a file in SHADER_CACHE_DIR with a scoped helper and load it
 * under a shaders/ path that has no local file, so only the cached copy can be the source.
 */
#include "gl_programs.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* PLAIN_VERTEX = "#version 330 core\nuniform mat4 matrix;\nin vec2 position;\n"
                           "void main() { gl_Position = matrix * vec4(position, 0.0, 1.0); }\n";

// Returns GL_FALSE when the query leaves status untouched, as it does for a name that is not a
// program.
GLint program_link_status(GLuint program) {
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
}

// Plants one file in the shader cache and removes exactly what it created.
class PlantedCacheFile {
public:
    PlantedCacheFile(const std::string& name, const std::string& contents)
        : path_(std::string(SHADER_CACHE_DIR) + "/" + name) {
        struct stat st;
        // The folder counts as made here only when stat finds nothing and mkdir succeeds, so the
        // destructor never removes a folder that existed before.
        made_folder_ = stat(SHADER_CACHE_DIR, &st) != 0 && mkdir(SHADER_CACHE_DIR, 0700) == 0;
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
    ~PlantedCacheFile() {
        unlink(path_.c_str());
        // rmdir removes only an empty folder, so files other runs left in it keep it in place.
        if (made_folder_) rmdir(SHADER_CACHE_DIR);
    }

private:
    std::string path_;
    bool made_folder_ = false;
};

}  // namespace

TEST(ShaderPrograms, AFailedLinkIsStillReturnedAndLogged) {
    testing::internal::CaptureStderr();
    GLuint program = make_program(make_shader(GL_VERTEX_SHADER, PLAIN_VERTEX),
                                  make_shader(GL_FRAGMENT_SHADER, "#version 330 core\nvoid main() { oops }\n"));
    std::string log = testing::internal::GetCapturedStderr();
    // make_program hands back the program name even when linking fails, so the caller still owns
    // it and must delete it.
    EXPECT_NE(program, 0u);
    EXPECT_EQ(program_link_status(program), GL_FALSE);
    EXPECT_NE(log.find("glCompileShader failed (type=35632):"), std::string::npos) << log;
    EXPECT_NE(log.find("glLinkProgram FAILED (program=" + std::to_string(program) + "):"), std::string::npos);
    GLint attached = -1;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // No shader stays attached once make_program returns, whether the link failed or not.
    EXPECT_EQ(attached, 0);
    glDeleteProgram(program);
}

TEST(LoadShader, PrefersTheServerCacheOverTheLocalFile) {
    // The process id keeps the name apart from other runs sharing the cache folder.
    const std::string name = "quillmere_test_" + std::to_string(getpid()) + ".glsl";
    PlantedCacheFile planted(name, PLAIN_VERTEX);
    testing::internal::CaptureStderr();
    // No local file of that name exists: only the cached copy can compile.
    GLuint shader = load_shader(GL_VERTEX_SHADER, ("shaders/" + name).c_str());
    std::string log = testing::internal::GetCapturedStderr();
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
    char expected[256];
    // The logged byte count is the planted file's length, here the length of PLAIN_VERTEX.
    std::snprintf(expected, sizeof expected, "[shader] %s from server cache (%zu bytes)", name.c_str(),
                  std::strlen(PLAIN_VERTEX));
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    glDeleteShader(shader);
}

TEST(LoadShader, AnEmptyCachedFileIsUsedAsAnEmptySource) {
    // No local file of that name exists, so reaching it would end the process.
    const std::string name = "quillmere_empty_" + std::to_string(getpid()) + ".glsl";
    PlantedCacheFile planted(name, "");
    testing::internal::CaptureStderr();
    GLuint shader = load_shader(GL_FRAGMENT_SHADER, ("shaders/" + name).c_str());
    std::string log = testing::internal::GetCapturedStderr();
    GLint status = GL_TRUE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    // An empty source does not compile, yet the log shows the cached file was chosen, so a
    // zero-byte cache file is not treated as absent.
    EXPECT_EQ(status, GL_FALSE);
    EXPECT_NE(log.find("[shader] " + name + " from server cache (0 bytes)"), std::string::npos) << log;
    glDeleteShader(shader);
}
