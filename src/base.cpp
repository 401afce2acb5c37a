#include "base.h"

#include <cstdio>
#include <unistd.h>

void fatal_exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void fatal_perror(const char* step) {
    std::perror(step);
    fatal_exit(1);
}

const char* file_name_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char* tokenize(char* text, const char* delimiters, char** cursor) {
    char* p = text ? text : *cursor;
    p += std::strspn(p, delimiters);
    if (*p == '\0') return nullptr;
    char* token = p;
    p += std::strcspn(p, delimiters);
    if (*p != '\0') {
        *p = '\0';
        *cursor = p + 1;
    } else {
        *cursor = p;
    }
    return token;
}
