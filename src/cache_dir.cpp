/*
 * Creates and checks per-user cache folders; lstat makes a symbolic link to a folder fail the
 * check instead of being followed.
 */
#include "cache_dir.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int cache_dir_usable(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return -1;
    return 0;
}

int cache_dir_prepare(const char* path) {
    if (mkdir(path, 0700) != 0 && errno != EEXIST) return -1;
    return cache_dir_usable(path);
}
