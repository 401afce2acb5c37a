// The class each account chose last, in "classes.txt" beside the session file
// ("username<TAB>class" a line), for the class screen to start on. Render
// thread.
#pragma once

#include <string>
#include <string_view>

// The class `username` chose last; "" when none is kept.
std::string last_class_of(const char* username);
// A file that cannot be written is skipped silently (the choice itself
// stands).
void last_class_keep(const char* username, const char* class_name);

// The text with `username`'s line set to `class_name`, other accounts' lines
// kept; and `username`'s class in it.
std::string last_class_render(std::string_view text, std::string_view username, std::string_view class_name);
std::string last_class_find(std::string_view text, std::string_view username);
