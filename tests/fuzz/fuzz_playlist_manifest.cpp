// Arbitrary manifest text through the music playlist reader: no crash, no
// undefined behaviour, and every kept track has a plain file name, a title
// that cannot break a log line, and a cache path inside the music folder.
#include "audio_internal.h"
#include "base.h"
#include "fuzz_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* CACHE_DIR = "/tmp/quillmere_music_fuzz";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader logs every track; libFuzzer reports on standard error.
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    audio_test_set_cache_dir(CACHE_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    audio_test_reset();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int result = parse_playlist_manifest(text.c_str());
    check(result >= -1 && result <= 1);
    const AudioTestState state = audio_test_state();
    check(state.track_count >= 0 && state.track_count <= AUDIO_MAX_TRACKS);
    check(result == 1 ? state.track_count > 0 : state.track_count == 0);
    check(std::memchr(state.playlist_version, '\0', sizeof state.playlist_version) != nullptr);
    const std::string prefix = std::string(CACHE_DIR) + "/";
    for (int i = 0; i < state.track_count; i++) {
        const Track track = audio_test_track(i);
        check(std::memchr(track.file, '\0', sizeof track.file) != nullptr);
        check(std::memchr(track.title, '\0', sizeof track.title) != nullptr);
        check(std::memchr(track.path, '\0', sizeof track.path) != nullptr);
        check(safe_file_name(track.file));
        check(printable(track.title));
        check(prefix + track.file == track.path);
    }
    return 0;
}
