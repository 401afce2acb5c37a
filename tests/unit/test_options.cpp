#include "options.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <raylib.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int key_of(const Options& o, Action action) { return o.keys[static_cast<size_t>(action)]; }

std::vector<int> warned_lines(std::string_view text, Options* read = nullptr) {
    std::vector<OptionsWarning> warnings;
    const Options options = options_parse(text, Options{}, &warnings);
    if (read) *read = options;
    std::vector<int> lines;
    for (const OptionsWarning& w : warnings) lines.push_back(w.line);
    return lines;
}

std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(Options, FilesAreReadIntoValuesAndWarnings) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<int> warned;
        std::function<bool(const Options&)> holds;
    } cases[] = {
        {"empty", "", {}, [](const Options& o) { return o.fov == 60.0f && o.gui_scale == GUI_SCALE_AUTO; }},
        {"every key good",
         "mouse_sensitivity = 2.5\ninvert_mouse_y = 1\nfov = 90\nmusic_volume = 20\ngui_scale = 1.5\nfullscreen = 1\n"
         "window_width = 1280\nwindow_height = 720\nreconnect = 1\nkey_forward = UP\nkey_look_up = W\n",
         {},
         [](const Options& o) {
             return o.mouse_sensitivity == 2.5f && o.invert_mouse_y == 1 && o.fov == 90 && o.music_volume == 20 &&
                    o.gui_scale == 1.5f && o.fullscreen == 1 && o.window_width == 1280 && o.window_height == 720 &&
                    o.reconnect == 1 && key_of(o, Action::Forward) == KEY_UP && key_of(o, Action::LookUp) == KEY_W;
         }},
        {"comments, blank lines, spaces and CRLF", "# mine\r\n\r\n   fov=75 # wide\r\n\tmusic_volume =  0\r\n", {},
         [](const Options& o) { return o.fov == 75 && o.music_volume == 0; }},
        {"no final newline", "gui_scale = auto\nfov = 41", {}, [](const Options& o) { return o.fov == 41; }},
        {"out of range", "fov = 200\nmouse_sensitivity = 0.05\nwindow_width = 640\n", {1, 2, 3},
         [](const Options& o) { return o.fov == 60 && o.mouse_sensitivity == 1.0f && o.window_width == 1024; }},
        {"not a number", "music_volume = loud\nfov = 70abc\nfullscreen = 0.5\nfov = nan\n", {1, 2, 3, 4},
         [](const Options& o) { return o.music_volume == 50 && o.fov == 60 && o.fullscreen == 0; }},
        {"unknown key and a line without =", "colour = red\nfov 70\nkey_dance = X\nfov = 80\n", {1, 2, 3},
         [](const Options& o) { return o.fov == 80; }},
        {"a bad line on line 4, the rest applies",
         "fov = 70\nmusic_volume = 10\n# note\ninvert_mouse_y = 2\nreconnect = 1\n",
         {4},
         [](const Options& o) {
             return o.fov == 70 && o.music_volume == 10 && o.invert_mouse_y == 0 && o.reconnect == 1;
         }},
        {"a key bound twice", "key_jump = W\n", {1},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_SPACE && key_of(o, Action::Forward) == KEY_W; }},
        {"two lines taking one key", "key_jump = J\nkey_fly = J\n", {2},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_J && key_of(o, Action::Fly) == KEY_TAB; }},
        {"a key freed by a later line", "key_jump = W\nkey_forward = UP\nkey_look_up = I\n", {},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_W && key_of(o, Action::Forward) == KEY_UP; }},
        {"not a key, and a key the game keeps", "key_jump = BANANA\nkey_fly = ESCAPE\nkey_chat = enter\n", {1, 2, 3},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_SPACE && key_of(o, Action::Fly) == KEY_TAB; }},
    };
    for (const Case& c : cases) {
        Options read;
        EXPECT_EQ(warned_lines(c.text, &read), c.warned) << c.what;
        EXPECT_TRUE(c.holds(read)) << c.what;
    }
}

TEST(Options, AWarningNamesWhatWasWrong) {
    std::vector<OptionsWarning> warnings;
    options_parse("fov = 200\nkey_jump = W\nzoom = 2\n", Options{}, &warnings);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].what, "fov = 200 fuera de 40..110");
    EXPECT_EQ(warnings[1].what, "la tecla W ya es de forward");
    EXPECT_EQ(warnings[2].what, "clave desconocida \"zoom\"");
}

TEST(Options, SavingKeepsCommentsAndUnknownKeysAndRewritesValuesInPlace) {
    const char* old_text = "# my settings\r\nfov = 70 # wide\nzoom = 2\n\nkey_jump = J\n";
    std::vector<OptionsWarning> warnings;
    Options options = options_parse(old_text, Options{}, &warnings);
    options.fov = 95;
    options.gui_scale = 1.25f;
    options.keys[static_cast<size_t>(Action::Jump)] = KEY_K;
    const std::string text = options_render(old_text, options);
    EXPECT_EQ(text.rfind("# my settings\nfov = 95 # wide\nzoom = 2\n\nkey_jump = K\n", 0), 0u) << text;
    EXPECT_NE(text.find("\ngui_scale = 1.25\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nkey_hotbar_9 = NINE\n"), std::string::npos) << text;
    // What is written reads back as what was saved, with the unknown key its only warning.
    Options again;
    EXPECT_EQ(warned_lines(text, &again), std::vector<int>{3});
    EXPECT_EQ(again.fov, 95);
    EXPECT_EQ(again.gui_scale, 1.25f);
    EXPECT_EQ(key_of(again, Action::Jump), KEY_K);
    EXPECT_EQ(options_render(text, again), text);
}

TEST(Options, ASaveThatCannotFinishLeavesTheOldFileWhole) {
    char folder[] = "/tmp/quillmere_options_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/options.txt";
    ASSERT_TRUE(options_write_file(path, "fov = 70\n"));
    EXPECT_EQ(file_text(path), "fov = 70\n");
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);  // nothing left behind

    // The temporary file cannot be written: the save stops before the rename.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    EXPECT_FALSE(options_write_file(path, "fov = 90\n"));
    EXPECT_EQ(file_text(path), "fov = 70\n");
    rmdir((path + ".tmp").c_str());
    std::remove(path.c_str());
    rmdir(folder);
}
