/*
 * Checks how the data and locale folders are chosen: a source-tree run uses the working folder and
 * the build folder, while an installed binary uses the share folder beside its own folder.
 */
#include "data_files.h"

#include <gtest/gtest.h>

TEST(DataFiles, ASourceTreeReadsItsOwnFoldersAnInstallTheShareFolderBesideItsBinary) {
    EXPECT_EQ(data_folder_for(true, "/usr/bin/quillmere"), "");
    EXPECT_EQ(data_folder_for(false, "/usr/bin/quillmere"), "/usr/share/quillmere/");
    EXPECT_EQ(data_folder_for(false, "/opt/q/bin/quillmere"), "/opt/q/share/quillmere/");
    EXPECT_EQ(data_folder_for(false, ""), "");  // no way to tell: the working folder it is
}

TEST(DataFiles, TheCatalogsAreTheBuildFoldersBesideASourceTreeElseTheInstalledLocaleFolder) {
    EXPECT_EQ(locale_folder_for(true, "/src/q/build/quillmere"), "/src/q/build/locale");
    EXPECT_EQ(locale_folder_for(false, "/usr/games/quillmere"), "/usr/share/locale");
    EXPECT_EQ(locale_folder_for(false, "/opt/q/bin/quillmere"), "/opt/q/share/locale");
}
