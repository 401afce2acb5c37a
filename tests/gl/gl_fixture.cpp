// One hidden raylib window (with its GL 3.3 core context) for the whole binary.
#include "hud.h"
#include "own_gl_pass.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <raylib.h>
#include <string>

namespace {

// The GL driver is a module libGL loads and unloads with the window. Pinning
// it keeps its name known to the leak checker at exit, so that what the driver
// keeps for itself can be told apart (and suppressed by name) from our leaks.
void pin_gl_driver() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t at = line.find('/');
        if (at == std::string::npos || line.find("_dri.so") == std::string::npos) continue;
        dlopen(line.substr(at).c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

class HiddenWindow : public testing::Environment {
public:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        // The software renderer draws on the calling thread: its worker
        // threads, still ending while the leak check stops every thread at
        // exit, now and then made the check itself crash.
        setenv("LP_NUM_THREADS", "0", 0);
#endif
        SetTraceLogLevel(LOG_WARNING);
        SetConfigFlags(FLAG_WINDOW_HIDDEN);
        InitWindow(1024, 768, "gl tests");
        pin_gl_driver();
        own_gl_init();
    }
    void TearDown() override {
        overlays_release();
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
