// The command line: --help and --version, answered without opening a window.
#pragma once

// What the process should do with its arguments (argv[1] onwards).
struct CommandLine {
    bool start_game;  // no argument: the game starts
    int exit_status;  // otherwise: end with this status
};
// Prints what --help or --version asks for, or for any other argument a
// one-line error and the usage on standard error.
CommandLine command_line_run(int argc, const char* const* argv);
