// Arbitrary answers through the quoted-key scanners and the account answer
// readers: no crash, no undefined behaviour, results within their buffers.
#include "account.h"
#include "fuzz_checks.h"
#include "json_scan.h"
#include "loading_screen.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy adds the terminating NUL the scanners read up to; a NUL inside the data simply ends
    // the text for them early.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();

    for (const char* key : {"ok", "token", "version", "screens", "a"}) {
        const char* value = scan_quoted_key(s, key, 64, "\t\n\r ");
        // A found value must point into the text, its terminating NUL included, so s + size is
        // still allowed.
        check(value == nullptr || (value >= s && value <= s + text.size()));
    }
    char token[256];
    const int has_token = parse_token(s, token);
    check(has_token == 0 || has_token == 1);
    // Whatever parse_token reads, the 256-byte token must hold a NUL, and it must be empty when no
    // token was found.
    check(std::memchr(token, '\0', sizeof token) != nullptr);
    check(has_token == 1 || token[0] == '\0');
    const int ok = parse_bool(s);
    check(ok == 0 || ok == 1);

    char version[64];
    if (scan_manifest_version(s, "block", 64, version, sizeof version)) {
        check(std::strlen(version) > 0 && std::strlen(version) < sizeof version);
    }

    const int count = loading_screens_parse_manifest(s);
    check(count >= -1 && count <= LOADING_SCREEN_CAPACITY);
    LoadingScreen entries[LOADING_SCREEN_CAPACITY];
    // Entries are read back after the parse, and parsing alone must leave every texture_id at
    // zero.
    const int listed = loading_screens_entries(entries, LOADING_SCREEN_CAPACITY);
    for (int i = 0; i < listed; i++) {
        check(std::memchr(entries[i].filename, '\0', sizeof entries[i].filename) != nullptr);
        check(entries[i].texture_id == 0);
    }
    return 0;
}
