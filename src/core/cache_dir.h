// The client's folders: the cache folders of the downloads, and the
// configuration folder of the session and options.
#pragma once

#include <string>

// Creates a cache folder owner-only (one level): 0 when usable (an existing
// one must be a real folder of this user that no one else can write), else -1.
int cache_dir_prepare(const char* path);
// Same check without creating.
int cache_dir_usable(const char* path);
// $XDG_CONFIG_HOME, else $HOME/.config; "" when neither is an absolute path.
std::string config_base_dir();
// config_base_dir() + "/quillmere"; "" when that is "" (a relative base would
// depend on the working directory).
std::string config_dir();
// Creates the configuration folder (and a fresh home's .config) owner-only; 0
// when usable, as cache_dir_prepare.
int config_dir_prepare();
