/*
 * Checks that three screenshot presses within one frame save two PNG pictures of that frame and
 * refuse the third, inside a temporary HOME. The test draws a known frame and calls
 * screenshot_take three times before EndDrawing. It then repeatedly drains
 * screenshots_take_notices until two "saved" notices have arrived, and calls screenshots_stop.
 * Only after stopping does it read the folder back and decode each file.
 */
#include "screenshots.h"

#include "../unit/test_files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <raylib.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// HOME in a folder of the test's own, with no configuration: the pictures go
// to its Pictures/Quillmere.
class ScreenshotHome : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char folder[] = "/tmp/quillmere_shots_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        home_ = folder;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is stored as an empty string, which TearDown reads as unset.
            saved_.push_back(value ? value : "");
        }
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", saved_[0].c_str(), 1);
        // An empty saved value unsets XDG_CONFIG_HOME instead of leaving it set to "".
        saved_[1].empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", saved_[1].c_str(), 1);
        std::filesystem::remove_all(home_);
    }
    std::string home_;
    std::vector<std::string> saved_;
};

constexpr Color BACKDROP = {20, 40, 200, 255};
constexpr Color CORNER = {230, 120, 10, 255};

}  // namespace

TEST_F(ScreenshotHome, PressesInARowKeepTwoPicturesOfTheFrameTopRowFirstAndRefuseTheThird) {
    screenshots_start();
    BeginDrawing();
    ClearBackground(BACKDROP);
    DrawRectangle(0, 0, 64, 32, CORNER);
    // Texture enough that the encoding takes a while.
    for (int i = 0; i < 4000; i++) {
        // The modulo keeps each square within x 100..901 and y 100..661, clear of the 64 x 32
        // corner rectangle. For example, i = 30 gives x 100 + 1110 % 800 = 410.
        DrawRectangle(100 + i * 37 % 800, 100 + i * 53 % 560, 3, 3,
                      Color{static_cast<unsigned char>(i * 7), static_cast<unsigned char>(i * 13), 90, 255});
    }
    for (int press = 0; press < 3; press++) screenshot_take();
    EndDrawing();

    const auto take_notices = [] {
        std::vector<std::string> texts;
        for (const ChatNotice& n : screenshots_take_notices()) texts.push_back(text_printf(n.format, n.detail.c_str()));
        return texts;
    };
    std::vector<std::string> notices = take_notices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], "No se pudo guardar la captura: se están guardando otras dos");
    int saved = 0;
    // This allows at most 200 rounds of 50 ms, about ten seconds. The first round still counts the
    // notices taken before the loop.
    for (int wait = 0; saved < 2 && wait < 200; wait++) {
        // rfind starting at position 0 matches only at the start, so this tests for a prefix.
        for (const std::string& n : notices) saved += n.rfind("Captura guardada: quillmere_", 0) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        notices = take_notices();
    }
    screenshots_stop();
    EXPECT_EQ(saved, 2);
    const std::vector<std::string> names = folder_entries(home_ + "/Pictures/Quillmere");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    for (const std::string& name : names) {
        unsigned char* rgb = nullptr;
        unsigned width = 0, height = 0;
        ASSERT_EQ(lodepng_decode24_file(&rgb, &width, &height, (home_ + "/Pictures/Quillmere/" + name).c_str()), 0u);
        EXPECT_EQ(static_cast<int>(width), GetScreenWidth());
        EXPECT_EQ(static_cast<int>(height), GetScreenHeight());
        // Decoded rows run top first at 3 bytes a pixel, so this is the bottom-right pixel, while
        // rgb[0] is the top-left one under CORNER.
        const unsigned char* last = rgb + (static_cast<size_t>(width) * height - 1) * 3;
        EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{CORNER.r, CORNER.g, CORNER.b})) << name;
        EXPECT_EQ((std::vector<int>{last[0], last[1], last[2]}), (std::vector<int>{BACKDROP.r, BACKDROP.g, BACKDROP.b}));
        std::free(rgb);
    }
}
