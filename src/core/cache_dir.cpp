/*
 * Creates and checks the client's owner-only folders: cache_dir_prepare makes one level with mkdir
 * and then runs the same check as cache_dir_usable, and config_dir_prepare finds its base in the
 * environment before preparing the client's folder under it.
 */
#include "cache_dir.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

int cache_dir_usable(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return -1;
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR and gives -1.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return -1;
    return 0;
}

int cache_dir_prepare(const char* path) {
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
    return cache_dir_usable(path);
}

std::string config_base_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config";
    return "";
}

std::string config_dir() {
    const std::string base = config_base_dir();
    return base.empty() ? "" : base + "/quillmere";
}

int config_dir_prepare() {
    const std::string base = config_base_dir();
    if (base.empty()) return -1;
    mkdir(base.c_str(), 0700);  // a fresh home may lack it; an existing one stays as it is
    return cache_dir_prepare(config_dir().c_str());
}
