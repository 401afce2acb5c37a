// Where the client's own data files (shaders/, textures/) are read from: the
// working folder when it holds a shaders/ folder, as in a source tree; else
// the installed data folder beside the binary, <bin>/../share/quillmere/.
// The translation catalogs are built, not kept in the source tree: from a
// source tree they are the build folder's, <bin>/locale/, else the installed
// <bin>/../share/locale/.
#pragma once

#include <string>

// The path to open for a data file named relative to the data folder
// ("shaders/ui_vertex.glsl"); decided once, at the first call.
std::string data_file_path(const char* relative);
// Pure: the data folder's prefix ("" for the working folder, else ending in
// '/') for a working folder with or without shaders/ and the binary's path.
std::string data_folder_for(bool working_folder_has_shaders, const std::string& executable);
// The folder of the translation catalogs (<lang>/LC_MESSAGES/quillmere.mo).
std::string locale_folder();
// Pure: that folder for a working folder with or without shaders/ and the
// binary's path.
std::string locale_folder_for(bool working_folder_has_shaders, const std::string& executable);
