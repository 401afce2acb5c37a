/*
 * Decides from argv whether the game starts. No argument starts it. Exactly one --help or
 * --version prints to standard output and ends with status 0. Anything else prints an error and
 * the usage to standard error and ends with status 2.
 */
#include "command_line.h"

#include "options.h"

#include <cstdio>
#include <cstring>
#include <raylib.h>

namespace {

constexpr const char* USAGE = "usage: quillmere [--help | --version]\n";

// When options_path() is empty, the help shows a placeholder path with the variable's name. The
// text from options_describe() follows the fixed text.
void print_help() {
    std::printf("%s\n"
                "Quillmere Online, a small online 3D game: walk or fly through a world shared\n"
                "with the other players.\n\n"
                "  --help     this text\n"
                "  --version  the client's and raylib's versions\n\n"
                "Environment (it wins over the options file):\n"
                "  QUILLMERE_CONTENT_URL  content server base URL (default http://127.0.0.1:8080)\n"
                "  QUILLMERE_GAME_HOST    game server host (default 127.0.0.1)\n"
                "  QUILLMERE_GAME_PORT    game server TCP port (default 25566)\n"
                "  QUILLMERE_MUSIC        0 keeps the music off (default on)\n"
                "  QUILLMERE_RECONNECT    1 waits out a lost game server instead of ending (default off)\n\n"
                "Options file: %s\n"
                "Lines \"key = value\", \"#\" comments; the options screen (Escape, Opciones) writes it.\n%s",
                USAGE, options_path().empty() ? "$XDG_CONFIG_HOME/quillmere/options.txt" : options_path().c_str(),
                options_describe().c_str());
}

}  // namespace

CommandLine command_line_run(int argc, const char* const* argv) {
    if (argc <= 1) return {true, 0};
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_help();
        return {false, 0};
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quillmere %s\nraylib %s\n", QUILLMERE_VERSION, RAYLIB_VERSION);
        return {false, 0};
    }
    // With two arguments, argv[1] is the unknown option. With more, argv[1] is still the one
    // printed: "quillmere a b" gives "too many arguments: a".
    std::fprintf(stderr, "quillmere: %s: %s\n%s", argc == 2 ? "unknown option" : "too many arguments", argv[1], USAGE);
    return {false, 2};
}
