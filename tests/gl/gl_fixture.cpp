// One hidden raylib window (with its GL 3.3 core context) for the whole binary.
#include "util.h"

#include <gtest/gtest.h>
#include <raylib.h>

namespace {

class HiddenWindow : public testing::Environment {
public:
    void SetUp() override {
        SetTraceLogLevel(LOG_WARNING);
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        InitWindow(1024, 768, "gl tests");
        own_gl_init();
    }
    void TearDown() override {
        own_gl_release();
        CloseWindow();
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new HiddenWindow);
    return RUN_ALL_TESTS();
}
