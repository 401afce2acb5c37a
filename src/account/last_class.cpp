/*
 * Keeps each account's last chosen class as "user TAB class" lines. each_entry splits the text
 * into pairs, and find and render are pure functions over that text. last_class_of and
 * last_class_keep add the file read and write on top of them.
 */
#include "last_class.h"

#include "base.h"
#include "cache_dir.h"
#include "options.h"

#include <functional>

namespace {

std::string classes_path() {
    const std::string dir = config_dir();
    return dir.empty() ? "" : dir + "/classes.txt";
}

// A line without a tab, or with the tab first (an empty user), is skipped. A last line without a
// line feed is still read.
void each_entry(std::string_view text, const std::function<void(std::string_view, std::string_view)>& each) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t tab = line.find('\t');
        if (tab != std::string_view::npos && tab > 0) each(line.substr(0, tab), line.substr(tab + 1));
    }
}

// A name that could split the file's lines is never written.
bool fits_a_line(std::string_view text) { return text.find_first_of("\t\n\r") == std::string_view::npos; }

std::string read_classes() {
    const std::string path = classes_path();
    if (path.empty()) return "";
    FilePtr file(std::fopen(path.c_str(), "r"));
    if (!file) return "";
    std::unique_ptr<char, FreeDeleter> text(read_whole_file(file.get(), nullptr));
    // A missing or unreadable file reads as empty text, so lookups find nothing.
    return text ? text.get() : "";
}

}  // namespace

std::string last_class_find(std::string_view text, std::string_view username) {
    std::string found;
    each_entry(text, [&](std::string_view user, std::string_view chosen) {
        // Later lines win. With "u\tA\nu\tB\n", the class found for u is B.
        if (user == username) found = chosen;
    });
    return found;
}

std::string last_class_render(std::string_view text, std::string_view username, std::string_view class_name) {
    std::string out;
    each_entry(text, [&](std::string_view user, std::string_view chosen) {
        // Every earlier line of this user is dropped, so the user's single line moves to the end
        // of the file.
        if (user != username) out.append(user).append("\t").append(chosen).append("\n");
    });
    return out.append(username).append("\t").append(class_name).append("\n");
}

std::string last_class_of(const char* username) { return last_class_find(read_classes(), username); }

void last_class_keep(const char* username, const char* class_name) {
    // An empty user name, or a name or class holding a tab or line break, is never stored.
    if (!*username || !fits_a_line(username) || !fits_a_line(class_name)) return;
    // The file is rewritten only when the choice changed and the config directory can be prepared.
    if (last_class_of(username) == class_name || config_dir_prepare() != 0) return;
    options_write_file(classes_path(), last_class_render(read_classes(), username, class_name));
}
