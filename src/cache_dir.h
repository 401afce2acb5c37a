// The cache folders downloads are kept in.
#pragma once

// Creates a cache folder owner-only (one level) and tells whether it may be
// used: an existing folder counts only when it is a real folder of this user
// that no one else can write. 0 when usable, -1 otherwise.
int cache_dir_prepare(const char* path);
// Same check without creating.
int cache_dir_usable(const char* path);
