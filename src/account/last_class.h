// The class each account chose last, kept beside the session file in
// "classes.txt" (one line "username<TAB>class" an account), so that the class
// screen starts on it. Render thread.
#pragma once

#include <string>
#include <string_view>

// The class `username` chose last; "" when none is kept.
std::string last_class_of(const char* username);
// Keeps `class_name` as the class `username` chose last; a file that cannot
// be written is skipped silently (the choice itself stands).
void last_class_keep(const char* username, const char* class_name);

// The file's text with `username`'s line set to `class_name`, the other
// accounts' lines kept; and the class of `username` in such a text.
std::string last_class_render(std::string_view text, std::string_view username, std::string_view class_name);
std::string last_class_find(std::string_view text, std::string_view username);
