#include "chat_log.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <raylib.h>
#include <rlgl.h>
#include <string>
#include <vector>

namespace {

constexpr int TARGET_WIDTH = 1024, TARGET_HEIGHT = 768;
// The chat as a window 800 pixels wide draws it, on a wider target, so that
// whatever runs past the window's edge shows.
constexpr int WINDOW_WIDTH = 800;
constexpr int LEFT = 10, TYPED_TOP = 700, SIZE = 20;
constexpr int ROW_STEP = SIZE + SIZE / 4;
constexpr double NOW = 1.0;

class ChatDrawing : public testing::Test {
protected:
    void SetUp() override { chat_log_clear(); }
    void TearDown() override { chat_log_clear(); }

    // Draws the chat log over grey and reads it back.
    void draw() {
        RenderTexture2D target = LoadRenderTexture(TARGET_WIDTH, TARGET_HEIGHT);
        BeginTextureMode(target);
        ClearBackground(GRAY);
        chat_log_draw(NOW, false, LEFT, WINDOW_WIDTH - LEFT, TYPED_TOP, SIZE);
        rlDrawRenderBatchActive();
        pixels_.assign(static_cast<size_t>(TARGET_WIDTH) * TARGET_HEIGHT * 4, 0);
        glReadPixels(0, 0, TARGET_WIDTH, TARGET_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        EndTextureMode();
        UnloadRenderTexture(target);
    }
    // Whether text (or its shadow) covers the pixel at (x, y), y from the top.
    bool text_at(int x, int y) const {
        const unsigned char* p = &pixels_[(static_cast<size_t>(TARGET_HEIGHT - 1 - y) * TARGET_WIDTH + x) * 4];
        return p[0] != GRAY.r || p[1] != GRAY.g || p[2] != GRAY.b;
    }
    // The text's extent: rightmost column and topmost row with text, or -1 and TARGET_HEIGHT.
    void text_extent(int* right, int* top) const {
        *right = -1;
        *top = TARGET_HEIGHT;
        for (int y = 0; y < TARGET_HEIGHT; y++) {
            for (int x = 0; x < TARGET_WIDTH; x++) {
                if (!text_at(x, y)) continue;
                *right = std::max(*right, x);
                *top = std::min(*top, y);
            }
        }
    }

    std::vector<unsigned char> pixels_;
};

// Adds a chat line without its "[chat]" line on the test's output.
void add_quietly(const std::string& text) {
    testing::internal::CaptureStdout();
    chat_log_add(text.c_str(), NOW);
    testing::internal::GetCapturedStdout();
}

std::string words_of(int length) {
    std::string text;
    while (static_cast<int>(text.size()) < length) text += "palabra ";
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

TEST_F(ChatDrawing, ALongLineWrapsWithinTheWindowAboveTheTypedLine) {
    for (const std::string& text : {words_of(255), std::string(255, 'W')}) {
        SetUp();
        add_quietly(text);
        draw();
        int right, top;
        text_extent(&right, &top);
        EXPECT_GE(right, WINDOW_WIDTH / 2) << text;  // it is drawn, and across the window
        EXPECT_LT(right, WINDOW_WIDTH) << text;
        EXPECT_LT(top, TYPED_TOP - 2 * ROW_STEP) << text;  // in several rows
        EXPECT_FALSE(text_at(LEFT + 2, TYPED_TOP + 2)) << text;  // none on the typed line
    }
}

TEST_F(ChatDrawing, LongLinesTakeNoMoreRowsThanTheChatHasLines) {
    for (int i = 0; i < CHAT_LOG_LINES; i++) add_quietly(words_of(255));
    draw();
    int right, top;
    text_extent(&right, &top);
    EXPECT_LT(right, WINDOW_WIDTH);
    EXPECT_GE(top, TYPED_TOP - CHAT_LOG_LINES * ROW_STEP);
    EXPECT_LT(top, TYPED_TOP - (CHAT_LOG_LINES - 1) * ROW_STEP);  // the rows are all used
}
