// The folders the client keeps its files in: the cache folders downloads
// are kept in, and the configuration folder of the session and the options.
#pragma once

#include <string>

// Creates a cache folder owner-only (one level) and tells whether it may be
// used: an existing folder counts only when it is a real folder of this user
// that no one else can write. 0 when usable, -1 otherwise.
int cache_dir_prepare(const char* path);
// Same check without creating.
int cache_dir_usable(const char* path);
// The user's configuration base folder: $XDG_CONFIG_HOME, else
// $HOME/.config; "" when neither is an absolute path.
std::string config_base_dir();
// The client's configuration folder: $XDG_CONFIG_HOME/quillmere, else
// $HOME/.config/quillmere; "" when neither is an absolute path (a relative
// one would depend on the working directory).
std::string config_dir();
// Creates the configuration folder (and a fresh home's .config) owner-only
// and tells whether it may be used, as cache_dir_prepare does.
int config_dir_prepare();
