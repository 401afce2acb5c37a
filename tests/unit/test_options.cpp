/*
 * Tests the options file. options_parse reads key = value lines over the options it is given and
 * reports each bad line as a warning with its line number and a message. options_render writes
 * options back into an existing text, keeping its comments, blank lines and unknown keys and
 * adding the keys it lacks. options_write_file replaces a file and says why when it cannot.
 * ConfigFolder points XDG_CONFIG_HOME at a temporary folder, so options_load, options_change and
 * options_take_notices can be run end to end, including on files that must not be replaced.
 */
#include "options.h"

#include "base.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <raylib.h>
#include <sstream>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The Action and PadAction values index the keys and pad_buttons arrays.
int key_of(const Options& o, Action action) { return o.keys[static_cast<size_t>(action)]; }
int button_of(const Options& o, PadAction action) { return o.pad_buttons[static_cast<size_t>(action)]; }

// Parses `text` over default options and returns only the line numbers warned about, handing back
// what was read when asked.
std::vector<int> warned_lines(std::string_view text, Options* read = nullptr) {
    std::vector<OptionsWarning> warnings;
    const Options options = options_parse(text, Options{}, &warnings);
    if (read) *read = options;
    std::vector<int> lines;
    for (const OptionsWarning& w : warnings) lines.push_back(w.line);
    return lines;
}

std::string printable_line(std::string text) {
    for (char& c : text) {
        // Null bytes become @ so that a case holding one can be printed in a failure message.
        if (c == '\0') c = '@';
    }
    return text;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    // Names are sorted so the comparison does not depend on the order the directory lists them in.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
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
             // Binding forward to UP frees W for look_up in the same file, so neither line warns.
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
             // A bad line is skipped and leaves its default (invert_mouse_y stays 0) while later
             // lines still apply. Out-of-range values also keep their defaults: fov 200 leaves 60
             // and window_width 640 leaves 1024.
             return o.fov == 70 && o.music_volume == 10 && o.invert_mouse_y == 0 && o.reconnect == 1;
         }},
        {"a key bound twice", "key_jump = W\n", {1},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_SPACE && key_of(o, Action::Forward) == KEY_W; }},
        {"two lines taking one key", "key_jump = J\nkey_fly = J\n", {2},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_J && key_of(o, Action::Fly) == KEY_TAB; }},
        {"a key freed by a later line", "key_jump = W\nkey_forward = UP\nkey_look_up = I\n", {},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_W && key_of(o, Action::Forward) == KEY_UP; }},
        {"a language by its code, and one the client lacks", "language = en\nlanguage = fr\nlanguage = 2\n", {2, 3},
         [](const Options& o) { return o.language == 2; }},
        {"the language back to auto", "language = es\nlanguage = auto\n", {},
         [](const Options& o) { return o.language == LANGUAGE_AUTO; }},
        {"not a key, and a key the game keeps", "key_jump = BANANA\nkey_fly = ESCAPE\nkey_chat = enter\n", {1, 2, 3},
         [](const Options& o) { return key_of(o, Action::Jump) == KEY_SPACE && key_of(o, Action::Fly) == KEY_TAB; }},
        {"touch controls and the pad",
         "touch_controls = off\npad_dead_zone = 0.3\npad_look_sensitivity = 2\npad_invert_y = 1\npad_jump = y\n"
         "pad_menu = guide\n",
         {},
         [](const Options& o) {
             // touch_controls takes words, and pad buttons are named by words such as y and guide.
             return o.touch_controls == TOUCH_CONTROLS_OFF && o.pad_dead_zone == 0.3f && o.pad_look_sensitivity == 2 &&
                    o.pad_invert_y == 1 && button_of(o, PadAction::Jump) == GAMEPAD_BUTTON_RIGHT_FACE_UP &&
                    button_of(o, PadAction::Menu) == GAMEPAD_BUTTON_MIDDLE;
         }},
        {"touch controls' words only, a dead zone in range, a pad's buttons",
         "touch_controls = 1\ntouch_controls = ON\npad_dead_zone = 0.95\npad_jump = lt\npad_dance = a\n",
         {1, 2, 3, 4, 5},
         [](const Options& o) {
             // Each rejected line keeps its default: touch_controls stays auto, a dead zone of
             // 0.95 leaves 0.15, and lt leaves jump on the bottom face button.
             return o.touch_controls == TOUCH_CONTROLS_AUTO && o.pad_dead_zone == 0.15f &&
                    button_of(o, PadAction::Jump) == GAMEPAD_BUTTON_RIGHT_FACE_DOWN;
         }},
        {"a button bound twice gives way (and keeps its own taken), two swapped are taken",
         "pad_fly = a\npad_inventory = b\npad_hotbar_next = lb\npad_hotbar_previous = rb\n", {1, 2},
         [](const Options& o) {
             // fly = a clashes with jump's button, and per the case's name fly then keeps its own
             // button, so inventory = b warns too. Swapping the two bumpers warns about neither.
             return button_of(o, PadAction::Fly) == GAMEPAD_BUTTON_RIGHT_FACE_RIGHT &&
                    button_of(o, PadAction::Inventory) == GAMEPAD_BUTTON_RIGHT_FACE_LEFT &&
                    button_of(o, PadAction::HotbarNext) == GAMEPAD_BUTTON_LEFT_TRIGGER_1 &&
                    button_of(o, PadAction::HotbarPrevious) == GAMEPAD_BUTTON_RIGHT_TRIGGER_1;
         }},
    };
    // Each case parses from the defaults and checks both the lines warned about and the predicate.
    // key_jump = W alone warns because W is forward's, but it passes when a later line moves
    // forward to UP.
    for (const Case& c : cases) {
        Options read;
        EXPECT_EQ(warned_lines(c.text, &read), c.warned) << c.what;
        EXPECT_TRUE(c.holds(read)) << c.what;
    }
}

TEST(Options, AWarningNamesWhatWasWrong) {
    std::vector<OptionsWarning> warnings;
    // Each message names the value and its range, the action that already owns the key, the
    // unknown key, or the words allowed; for language those are auto, es, en.
    options_parse("fov = 200\nkey_jump = W\nzoom = 2\nlanguage = fr\n", Options{}, &warnings);
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0].what, "fov = 200 fuera de 40..110");
    EXPECT_EQ(warnings[1].what, "la tecla W ya es de forward");
    EXPECT_EQ(warnings[2].what, "clave desconocida \"zoom\"");
    EXPECT_EQ(warnings[3].what, "\"fr\" no es uno de auto, es, en");
    warnings.clear();
    options_parse("touch_controls = maybe\npad_fly = a\npad_jump = z\n", Options{}, &warnings);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].what, "\"maybe\" no es uno de auto, on, off");
    EXPECT_EQ(warnings[1].what, "el boton a ya es de jump");
    EXPECT_EQ(warnings[2].what, "\"z\" no es un boton del mando");
}

TEST(Options, SavingKeepsCommentsAndUnknownKeysAndRewritesValuesInPlace) {
    // The input mixes CRLF and LF line endings and holds an unknown key and a comment after a
    // value.
    const char* old_text = "# my settings\r\nfov = 70 # wide\nzoom = 2\n\nkey_jump = J\n";
    std::vector<OptionsWarning> warnings;
    Options options = options_parse(old_text, Options{}, &warnings);
    options.fov = 95;
    options.gui_scale = 1.25f;
    options.keys[static_cast<size_t>(Action::Jump)] = KEY_K;
    options.touch_controls = TOUCH_CONTROLS_ON;
    options.pad_buttons[static_cast<size_t>(PadAction::Menu)] = GAMEPAD_BUTTON_MIDDLE;
    options.language = 2;
    const std::string text = options_render(old_text, options);
    // The old lines come back first and in place, with CRLF turned into LF, the trailing comment
    // kept and J replaced by K; keys the old text lacked come after them.
    EXPECT_EQ(text.rfind("# my settings\nfov = 95 # wide\nzoom = 2\n\nkey_jump = K\n", 0), 0u) << text;
    EXPECT_NE(text.find("\ngui_scale = 1.25\n"), std::string::npos) << text;
    // Every key is written, even one never set, such as key_hotbar_9 with its default.
    EXPECT_NE(text.find("\nkey_hotbar_9 = NINE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntouch_controls = on\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npad_dead_zone = 0.15\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npad_menu = guide\n"), std::string::npos) << text;
    // Language 2 is written by its code, en, rather than as a number.
    EXPECT_NE(text.find("\nlanguage = en\n"), std::string::npos) << text;
    // What is written reads back as what was saved, with the unknown key its only warning.
    Options again;
    EXPECT_EQ(warned_lines(text, &again), std::vector<int>{3});
    EXPECT_EQ(again.fov, 95);
    EXPECT_EQ(again.gui_scale, 1.25f);
    EXPECT_EQ(again.language, 2);
    EXPECT_EQ(key_of(again, Action::Jump), KEY_K);
    EXPECT_EQ(again.touch_controls, TOUCH_CONTROLS_ON);
    EXPECT_EQ(button_of(again, PadAction::Menu), GAMEPAD_BUTTON_MIDDLE);
    // Rendering the rendered text again changes nothing, so repeated saves are stable.
    EXPECT_EQ(options_render(text, again), text);
}

TEST(Options, TheScreenshotFolderIsAnAbsolutePathOrFromHomeAndIsSavedAsWritten) {
    Options read;
    // A relative folder is refused with a warning. ~/ paths and absolute paths are kept as
    // written, spaces included, and a trailing comment is not part of the value.
    EXPECT_EQ(warned_lines("screenshot_dir = fotos\nscreenshot_dir = ~/Fotos # mine\n", &read), std::vector<int>{1});
    EXPECT_EQ(read.screenshot_dir, "~/Fotos");
    EXPECT_EQ(warned_lines("screenshot_dir = /media/fotos de verano\n", &read), std::vector<int>{});
    EXPECT_EQ(read.screenshot_dir, "/media/fotos de verano");
    const std::string text = options_render("screenshot_dir = ~/Fotos # mine\n", read);
    // The new value replaces the old one in place and the line's comment stays.
    EXPECT_EQ(text.rfind("screenshot_dir = /media/fotos de verano # mine\n", 0), 0u) << text;
    // Unset, a save writes the key empty, which reads back as the built-in place.
    EXPECT_NE(options_render("", Options{}).find("\nscreenshot_dir = \n"), std::string::npos);
    EXPECT_EQ(warned_lines("screenshot_dir =\n", &read), std::vector<int>{});
    EXPECT_EQ(read.screenshot_dir, "");
}

TEST(Options, NumbersArePlainDecimalsInTheirRangeWithNothingAfterThem) {
    using namespace std::string_literals;
    struct Case {
        std::string line;
        bool taken;
    } cases[] = {
        {"fov = 110", true},
        {"fov = 110.000001", false},
        {"fov = 40.5 # wide enough", true},
        {"fov = 70 wide", false},
        {"fov = 1e2", false},
        {"fov = inf", false},
        {"fov = 7.", false},
        {"fov = .5", false},
        {"fov = -", false},
        {"mouse_sensitivity = 0.1", true},
        {"mouse_sensitivity = 1.5\0junk"s, false},
        {"mouse_sensitivity = 0x1p1", false},
        {"invert_mouse_y = 0.99999999", false},
        {"invert_mouse_y = 1", true},
        {"invert_mouse_y = 01", false},
        {"fullscreen = -0", false},
        {"music_volume = 50.0", false},
        {"music_volume = 100", true},
        {"window_width = 1280", true},
    };
    // Only plain decimals pass: no exponent, hex, inf, leading or trailing dot, trailing text or
    // bytes after a NUL. Integer keys refuse decimals, a leading zero and -0, and 110.000001 fails
    // because it is above fov's 110.
    for (const Case& c : cases) {
        EXPECT_EQ(warned_lines(c.line).empty(), c.taken) << printable_line(c.line);
    }
    Options read;
    warned_lines("fov = 110\nmouse_sensitivity = 0.1\n", &read);
    // 110 and 0.1 must parse to the same floats as the literals.
    EXPECT_EQ(read.fov, 110.0f);
    EXPECT_EQ(read.mouse_sensitivity, 0.1f);
}

TEST(Options, ABadLineIsEchoedPrintableOnly) {
    using namespace std::string_literals;
    std::vector<OptionsWarning> warnings;
    // The bad value holds an escape byte, a NUL, DEL and a high byte; the expected echo shows each
    // of them as ?.
    options_parse("fov = 3\x1b[31m\0\x7f\xff\nfov = 500\x01\n"s, Options{}, &warnings);
    ASSERT_EQ(warnings.size(), 2u);
    for (const OptionsWarning& w : warnings) {
        // Every character of every warning must be printable ASCII, 0x20 to 0x7e.
        for (const char c : w.what) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << w.line << ": " << static_cast<int>(c);
    }
    EXPECT_EQ(warnings[0].what, "\"3?[31m???\" no es un numero");
}

TEST(Options, ASaveThatCannotFinishLeavesTheOldFileWholeAndSaysWhy) {
    char folder[] = "/tmp/quillmere_options_XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so `folder` holds the real name afterwards.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/options.txt";
    ASSERT_TRUE(options_write_file(path, "fov = 70\n"));
    EXPECT_EQ(file_text(path), "fov = 70\n");
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"options.txt"});  // nothing left behind

    // The disk takes no more than a few bytes (as when it is full): the save
    // stops before the rename and says why.
    struct rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with EFBIG instead of
    // ending the process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = before;
    // 4 bytes is less than the text, so the write fails partway.
    tiny.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::string why;
    const bool saved = options_write_file(path, "fov = 90 # a line longer than the disk takes\n", &why);
    // The limit and the handler are put back before any check, so a failing check cannot leave
    // them set for later tests.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    // The reason given is the path, a colon and the system's text for EFBIG.
    EXPECT_EQ(why, path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(file_text(path), "fov = 70\n");
    // Only options.txt remains, so no partly written file is left behind.
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"options.txt"});
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(Options, TwoWritersAtOnceLeaveOneWholeFileAndNeverFail) {
    char folder[] = "/tmp/quillmere_options_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/options.txt";
    // The two texts differ in size and letter, so a mixed or cut file would show in the check
    // below.
    const std::string texts[] = {std::string(3000, 'a') + "\n", std::string(5000, 'b') + "\n"};
    std::atomic<int> failures = 0;
    std::vector<std::thread> writers;
    for (const std::string& text : texts) {
        writers.emplace_back([&, text] {
            // Each thread saves its own text 100 times to the same path. No save may fail, and the
            // final file must be one of the texts whole.
            for (int i = 0; i < 100; i++) failures += options_write_file(path, text) ? 0 : 1;
        });
    }
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(failures, 0);
    const std::string last = file_text(path);
    EXPECT_TRUE(last == texts[0] || last == texts[1]) << last.size();
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"options.txt"});
    std::remove(path.c_str());
    rmdir(folder);
}

namespace {

// A configuration folder of the test's own ($XDG_CONFIG_HOME), removed with
// what the test left in it; the environment is put back.
class ConfigFolder {
public:
    ConfigFolder() {
        char base[] = "/tmp/quillmere_config_XXXXXX";
        // base is the template that mkdtemp fills in; it is copied into base_ before the array
        // goes out of scope.
        base_ = mkdtemp(base);
        const char* before = std::getenv("XDG_CONFIG_HOME");
        had_ = before != nullptr;
        if (had_) before_ = before;
        setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
        mkdir(folder().c_str(), 0700);
    }
    ~ConfigFolder() {
        // The variable is restored if it was set and removed if it was not, so later tests see the
        // environment as it was.
        if (had_) setenv("XDG_CONFIG_HOME", before_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(base_);
        options_load();  // the defaults again, for whatever runs next
        // Draining the notices keeps ones raised here out of the next test's checks.
        options_take_notices();
    }
    std::string folder() const { return base_ + "/quillmere"; }
    std::string base() const { return base_; }

private:
    std::string base_, before_;
    bool had_ = false;
};

// The notices as the chat writes them in Spanish.
std::vector<std::string> notice_texts() {
    std::vector<std::string> texts;
    // Each notice's format is filled in with its detail through text_printf.
    for (const ChatNotice& n : options_take_notices()) texts.push_back(text_printf(n.format, n.detail.c_str()));
    return texts;
}

void write_text(const std::string& path, const std::string& text) {
    // Binary mode writes the bytes exactly as given, including ones that are not UTF-8.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(Options, AFileThatCouldNotBeReadWholeIsNeverReplacedAndThePlayerIsToldOnce) {
    using namespace std::string_literals;
    // Per the case's name, the 70000 comment bytes make the file too large to be read whole.
    const std::string too_large = "fov = 90\n" + std::string(70000, '#') + "\n";
    const std::pair<const char*, std::string> cases[] = {
        {"too large", too_large},
        {"not UTF-8", "fov = 90 # caf\xe9\n"s},
    };
    for (const auto& [what, text] : cases) {
        ConfigFolder config;
        const std::string path = config.folder() + "/options.txt";
        write_text(path, text);
        options_load();
        Options changed = options();
        changed.fov = 100;
        options_change(changed);
        // Two changes must still give only one notice, so the player is told once rather than on
        // every save.
        options_change(changed);
        EXPECT_EQ(options().fov, 100) << what;  // the session still takes the change
        // The file that could not be read whole is left byte for byte as it was.
        EXPECT_EQ(file_text(path), text) << what;
        const std::vector<std::string> notices = notice_texts();
        ASSERT_EQ(notices.size(), 1u) << what;
        // The notice must begin with its fixed words, the path and a colon; the reason after it is
        // not checked.
        EXPECT_EQ(notices[0].rfind("Las opciones no se guardaran: " + path + ": ", 0), 0u) << notices[0];
    }
}

TEST(Options, ASaveWritesThroughALinkAndSaysWhenTheFolderIsAFile) {
    {
        ConfigFolder config;
        const std::string target = config.base() + "/kept.txt";
        write_text(target, "# mine\nfov = 75\n");
        // options.txt is a symbolic link to a file outside the config folder.
        ASSERT_EQ(symlink(target.c_str(), (config.folder() + "/options.txt").c_str()), 0);
        options_load();
        Options changed = options();
        changed.music_volume = 20;
        options_change(changed);
        struct stat st;
        // lstat shows that the name is still a link after the save, so the save wrote through it
        // rather than replacing it.
        ASSERT_EQ(lstat((config.folder() + "/options.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        const std::string saved = file_text(target);
        EXPECT_EQ(saved.rfind("# mine\nfov = 75\n", 0), 0u) << saved;
        EXPECT_NE(saved.find("\nmusic_volume = 20\n"), std::string::npos) << saved;
        // A save that succeeds raises no notice.
        EXPECT_TRUE(options_take_notices().empty());
    }
    {
        ConfigFolder config;
        std::filesystem::remove(config.folder());
        // The config folder is replaced by a plain file of the same name, so no options.txt can be
        // written inside it.
        write_text(config.folder(), "a file\n");
        options_load();
        Options changed = options();
        changed.fov = 80;
        options_change(changed);
        EXPECT_EQ(notice_texts(),
                  std::vector<std::string>{"No se pudieron guardar las opciones: " + config.folder() + " no es una carpeta"});
        // The file standing where the folder should be is left untouched.
        EXPECT_EQ(file_text(config.folder()), "a file\n");
    }
}
