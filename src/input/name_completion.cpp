/*
 * Completes the chat line's last word to a player name. The first Tab splits the line at its last
 * space into the text before it and the typed word. Later Tabs, while `cycling` is set, reuse that
 * split and step through the matches. The state is stored only when a completion is returned.
 */
#include "name_completion.h"

#include "base.h"

std::optional<std::string> name_completion_tab(NameCompletion* completion, const std::string& line,
                                               const std::vector<std::string>& names, std::size_t capacity) {
    NameCompletion next = *completion;
    if (!next.cycling) {
        const std::size_t space = line.rfind(' ');
        const std::size_t start = space == std::string::npos ? 0 : space + 1;
        next = {true, line.substr(0, start), line.substr(start), 0};
        if (next.typed.empty()) return std::nullopt;
    }
    const std::string typed = fold_case(next.typed);
    std::vector<const std::string*> matches;
    for (const std::string& name : names) {
        if (fold_case(name).compare(0, typed.size(), typed) == 0) matches.push_back(&name);
    }
    if (matches.empty()) return std::nullopt;
    // The first Tab shows match 0. After that, the index wraps: with 3 matches, match 2 goes to 0.
    if (completion->cycling) next.match = (next.match + 1) % matches.size();
    std::string completed = next.before + *matches[next.match] + (next.before.empty() ? ": " : " ");
    // `capacity` counts the NUL, so with a capacity of 10 a 9-byte line fits and a 10-byte line
    // does not.
    if (completed.size() >= capacity) return std::nullopt;
    *completion = next;
    return completed;
}

void name_completion_reset(NameCompletion* completion) { *completion = NameCompletion{}; }
