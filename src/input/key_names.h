// Keys by the names raylib gives them, without "KEY_": "W", "SPACE", "F5",
// "GRAVE", "KP_ENTER". The options file and the options screen name keys so.
#pragma once

#include <string_view>

// The name of a raylib key; null for a key without one.
const char* key_name(int key);
// The raylib key of that name (upper case, as above); KEY_NULL when none has it.
int key_named(std::string_view name);
