// The player's slash commands: the table of command words the client knows,
// of which the online command alone does something. Render thread only.
#pragma once

struct SessionState;

// What a typed slash line comes to.
enum class CommandOutcome {
    Chat,       // no command: the line goes to the game server as chat, slash included
    Done,       // a command, consumed
    NewServer,  // the online command: the named server is in `session`, and a new session is wanted
};
// Handles a typed line that starts with a slash; only the online command
// writes `session` (online, address and port).
CommandOutcome parse_command(const char* line, SessionState* session);
