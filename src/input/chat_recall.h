// The lines the player sent, recalled into the chat line with Up and Down as
// a shell recalls commands. Pure logic; render thread only.
#pragma once

#include <deque>
#include <optional>
#include <string>

inline constexpr int CHAT_RECALL_LINES = 100;

struct ChatRecall {
    std::deque<std::string> sent;  // oldest first
    int back = 0;                  // how many lines back the chat line shows; 0: the player's own
    std::string draft;             // what was being typed when Up first went back
};

// Keeps `line` (not an empty one, nor a repeat of the last) and goes back to
// the player's own line.
void chat_recall_sent(ChatRecall* recall, const std::string& line);
// Up: the next older line (`typing` kept as the draft when leaving it);
// nothing when there is none.
std::optional<std::string> chat_recall_older(ChatRecall* recall, const std::string& typing);
// Down: the next newer line, or the draft past the newest; nothing when on the
// player's own already.
std::optional<std::string> chat_recall_newer(ChatRecall* recall);
// The chat line closed: the next Up starts from the newest line again.
void chat_recall_reset(ChatRecall* recall);
