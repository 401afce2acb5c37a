#include "chat_recall.h"

#include <gtest/gtest.h>
#include <string>

TEST(ChatRecall, UpAndDownWalkTheLinesSentAndGiveBackTheUnsentOne) {
    ChatRecall r;
    EXPECT_EQ(chat_recall_older(&r, "x"), std::nullopt);  // nothing sent yet
    chat_recall_sent(&r, "primera");
    chat_recall_sent(&r, "/online 10.0.0.1");
    chat_recall_sent(&r, "/online 10.0.0.1");  // the same again is kept once
    chat_recall_sent(&r, "");                  // nothing sent, nothing kept
    EXPECT_EQ(chat_recall_older(&r, "sin enviar"), "/online 10.0.0.1");
    EXPECT_EQ(chat_recall_older(&r, "ignored"), "primera");
    EXPECT_EQ(chat_recall_older(&r, "ignored"), std::nullopt);  // no older line
    EXPECT_EQ(chat_recall_newer(&r), "/online 10.0.0.1");
    EXPECT_EQ(chat_recall_newer(&r), "sin enviar");  // past the newest: what was being typed
    EXPECT_EQ(chat_recall_newer(&r), std::nullopt);
    // A closed line starts again from the newest, with a new draft.
    chat_recall_reset(&r);
    EXPECT_EQ(chat_recall_older(&r, "otra"), "/online 10.0.0.1");
    EXPECT_EQ(chat_recall_newer(&r), "otra");
}

TEST(ChatRecall, KeepsTheLastHundredLines) {
    ChatRecall r;
    for (int i = 0; i < 150; i++) chat_recall_sent(&r, std::to_string(i));
    EXPECT_EQ(r.sent.size(), static_cast<size_t>(CHAT_RECALL_LINES));
    std::string oldest;
    while (auto line = chat_recall_older(&r, "")) oldest = *line;
    EXPECT_EQ(oldest, "50");
}
