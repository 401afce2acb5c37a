/*
 * Finds the data and translation folders from two facts: whether the working folder holds shaders,
 * and the executable's path read from /proc/self/exe. The *_for functions hold the rules, and the
 * others gather the facts.
 */
#include "data_files.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* INSTALLED_DATA = "share/quillmere/";

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executable_path() {
    char path[PATH_MAX];
    // readlink writes no NUL, so n bounds the string. A failure (-1) or an empty result gives "".
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The folder part of a path ("" when it has none).
std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string data_folder_for(bool working_folder_has_shaders, const std::string& executable) {
    if (working_folder_has_shaders || executable.empty()) return std::string();
    // The path goes two folders up from the executable: "/usr/bin/quillmere" gives "/usr" + "/" +
    // "share/quillmere/".
    return parent_of(parent_of(executable)) + "/" + INSTALLED_DATA;
}

std::string data_file_path(const char* relative) {
    static const std::string folder = data_folder_for(is_folder("shaders"), executable_path());
    return folder + relative;
}

std::string locale_folder_for(bool working_folder_has_shaders, const std::string& executable) {
    const std::string bin = parent_of(executable);
    return working_folder_has_shaders ? bin + "/locale" : parent_of(bin) + "/share/locale";
}

std::string locale_folder() { return locale_folder_for(is_folder("shaders"), executable_path()); }
