/*
 * Keeps a bounded history of sent lines, oldest first, and walks it with a count of steps back
 * from the newest; the first step saves what was being typed, so stepping forward past the newest
 * gives it back.
 */
#include "chat_recall.h"

void chat_recall_sent(ChatRecall* recall, const std::string& line) {
    if (!line.empty() && (recall->sent.empty() || recall->sent.back() != line)) {
        recall->sent.push_back(line);
        if (recall->sent.size() > CHAT_RECALL_LINES) recall->sent.pop_front();
    }
    chat_recall_reset(recall);
}

std::optional<std::string> chat_recall_older(ChatRecall* recall, const std::string& typing) {
    if (recall->back >= static_cast<int>(recall->sent.size())) return std::nullopt;
    if (recall->back == 0) recall->draft = typing;
    recall->back++;
    // With back at 1 this reads sent[size - 1], the newest line; with back equal to size it reads
    // sent[0], the oldest.
    return recall->sent[recall->sent.size() - static_cast<size_t>(recall->back)];
}

std::optional<std::string> chat_recall_newer(ChatRecall* recall) {
    if (recall->back == 0) return std::nullopt;
    recall->back--;
    if (recall->back == 0) return recall->draft;
    return recall->sent[recall->sent.size() - static_cast<size_t>(recall->back)];
}

void chat_recall_reset(ChatRecall* recall) {
    recall->back = 0;
    recall->draft.clear();
}
