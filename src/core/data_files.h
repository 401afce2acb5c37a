// Where the client's data files (shaders/, textures/) are read from: the
// working folder when it holds shaders/, as a source tree does, else the
// installed <bin>/../share/quillmere/. The translation catalogs are built:
// from a source tree the build folder's <bin>/locale/, else the installed
// <bin>/../share/locale/.
#pragma once

#include <string>

// The path to open for `relative` ("shaders/ui_vertex.glsl"); the data folder
// is decided at the first call.
std::string data_file_path(const char* relative);
// Pure: the data folder's prefix ("" for the working folder, else ending in
// '/').
std::string data_folder_for(bool working_folder_has_shaders, const std::string& executable);
// The folder of the translation catalogs (<lang>/LC_MESSAGES/quillmere.mo).
std::string locale_folder();
// Pure: that folder, from the same inputs as data_folder_for.
std::string locale_folder_for(bool working_folder_has_shaders, const std::string& executable);
