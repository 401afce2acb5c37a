// What the game server's lines and the user's slash commands do to the game.
// Render thread only.
#pragma once

// What applying the game server's lines asks of the frame loop.
struct LinesApplied {
    bool day_clock_set;  // an E line set the day clock: the loop restarts its send timer and FPS counter
};
// Applies every line of `text` to the game state, in order. `text` is a
// writable NUL-terminated block of lines as client_recv hands it out; it is
// split in place and stays the caller's to free. Unknown, malformed and empty
// lines are skipped without a message; U and P lines with a value that is not
// finite or a position beyond 1e6 on an axis count as malformed.
LinesApplied parse_buffer(char* text);
// Same, with the window clock given: remote players' samples are stamped with `now`.
LinesApplied parse_buffer_at(char* text, double now);

// What a typed slash line comes to.
enum class CommandOutcome {
    Chat,       // no command: the line goes to the game server as chat, slash included
    Done,       // a command, consumed
    NewServer,  // the online command: the named server is in the record, and a new session is wanted
};
// Handles a typed line that starts with a slash.
CommandOutcome parse_command(const char* line);

// --- Internal, exposed for the tests ------------------------------------------

// sscanf for the game server's line formats, without its cost per call:
// literal characters, %d, %f, %lf (numbers read as strtol, strtof and strtod
// read them), %<width>s and %<width>[^<refused characters>]. Returns how many
// fields were converted before the first that failed.
int scan_line_fields(const char* line, const char* format, ...);
