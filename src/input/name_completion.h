// Tab in the chat line: the word before the cursor (the line's end)
// completed to the name of a player on the server, as a shell completes file
// names. Pure logic; render thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct NameCompletion {
    bool cycling = false;  // the last key was a Tab that completed
    std::string before;    // the line before the word being completed
    std::string typed;     // the word as the player typed it
    std::size_t match = 0;  // which of its matches the line shows
};

// The last word completed to the first of `names` it starts without regard to
// case, or, right after a Tab that completed, to the next, round again. A name
// at the line's start gets ": ", elsewhere a space. Nothing when no name
// matches, the word is empty, or the line would not fit in `capacity` bytes
// with its NUL.
std::optional<std::string> name_completion_tab(NameCompletion* completion, const std::string& line,
                                               const std::vector<std::string>& names, std::size_t capacity);
// Any other key or character: the next Tab completes the line as it is then.
void name_completion_reset(NameCompletion* completion);
