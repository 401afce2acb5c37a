/*
 * Tests where screenshots go and what they are called. screenshot_folder picks the folder from the
 * option, the home folder and the text of the user-dirs file, and screenshot_file_name builds the
 * name from a local time and a try number.
 */
#include "screenshots.h"

#include <gtest/gtest.h>
#include <string>

TEST(ScreenshotFolder, IsTheOptionElseThePicturesFolderOfUserDirsElsePictures) {
    const std::string home = "/home/ana";
    const char* dirs = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
                       "XDG_PICTURES_DIR=\"$HOME/Im\xc3\xa1genes\"\n";
    struct Case {
        const char* what;
        std::string option, home;
        const char* user_dirs;
        std::string folder;
    } cases[] = {
        {"user-dirs' pictures folder", "", home, dirs, "/home/ana/Im\xc3\xa1genes/Quillmere"},
        {"an absolute pictures folder", "", home, "XDG_PICTURES_DIR=\"/srv/fotos\"\n", "/srv/fotos/Quillmere"},
        {"pictures set to the home itself", "", home, "XDG_PICTURES_DIR=\"$HOME\"", "/home/ana/Quillmere"},
        {"the last line that sets it", "", home, "XDG_PICTURES_DIR=\"/a\"\n  XDG_PICTURES_DIR=\"/b\"\n", "/b/Quillmere"},
        {"no file", "", home, "", "/home/ana/Pictures/Quillmere"},
        {"a value that is no path", "", home, "XDG_PICTURES_DIR=\"fotos\"\nXDG_PICTURES_DIR=$HOME/x\n",
         "/home/ana/Pictures/Quillmere"},
        {"a commented line", "", home, "#XDG_PICTURES_DIR=\"/a\"\n", "/home/ana/Pictures/Quillmere"},
        {"the option", "/media/capturas", home, dirs, "/media/capturas"},
        {"the option from home", "~/Capturas", home, dirs, "/home/ana/Capturas"},
        {"the option needs no home", "/media/capturas", "", "", "/media/capturas"},
        {"no home", "", "", dirs, ""},
        {"a relative home", "", "ana", "", ""},
    };
    // The option wins, with ~ expanded from the home. Without it the pictures entry counts only
    // when quoted and either absolute or based on $HOME, and the last such line wins even when
    // indented; otherwise the fallback is Pictures under the home. The game's subfolder is
    // appended to either. An empty result means no usable folder, as with a missing or relative
    // home.
    for (const Case& c : cases) EXPECT_EQ(screenshot_folder(c.option, c.home, c.user_dirs), c.folder) << c.what;
}

TEST(ScreenshotFileName, IsTheLocalTimeWithANumberFromTheSecondTryOn) {
    std::tm taken = {};
    taken.tm_year = 2026 - 1900;
    // tm_mon counts from zero and tm_year from 1900, so 11 appears as 12 in the name.
    taken.tm_mon = 11;
    taken.tm_mday = 8;
    taken.tm_hour = 7;
    taken.tm_min = 5;
    taken.tm_sec = 9;
    EXPECT_EQ(screenshot_file_name(taken, 1), "quillmere_2026-12-08_07-05-09.png");
    EXPECT_EQ(screenshot_file_name(taken, 2), "quillmere_2026-12-08_07-05-09_2.png");
    EXPECT_EQ(screenshot_file_name(taken, 10), "quillmere_2026-12-08_07-05-09_10.png");
}
