/*
 * Tests for parse_command, which reads one chat line. Known slash commands in their exact forms
 * return Done. /online with a host returns NewServer and writes the host and port into the session
 * it is handed. Anything else, including malformed or unknown commands, returns Chat to be sent as
 * text. The fixture zeroes the global model before each test.
 */
#include "chat_commands.h"
#include "game_state.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

class ChatCommands : public ::testing::Test {
protected:
    // The all-zero model is also what the last test compares against, byte for byte.
    void SetUp() override { std::memset(&model, 0, sizeof model); }
};

// Bare /sphere, /identity with one word and /login with none fall back to chat. online stays 0
// because no case here gives /online a host.
TEST_F(ChatCommands, KnownCommandsAreConsumedAndEverythingElseIsSentAsChat) {
    struct Case {
        const char* line;
        bool chat;
    } cases[] = {
        {"/logout", false},
        {"/logout ", true},  // exact words allow nothing after them
        {"/logout now", true},
        {"/cube", false},
        {"/cube 5", true},
        {"/fcube", false},
        {"/copy", false},
        {"/paste", false},
        {"/tree", false},
        {"/sphere 3", false},
        {"/sphere", true},
        {"/fsphere 2", false},
        {"/array 1 2", false},  // matches the one-number form
        {"/array 1 2 3", false},
        {"/array", true},
        {"/view 99999", false},
        {"/view -3", false},
        {"/view x", true},
        {"/identity alice secret", false},
        {"/identity alice", true},
        {"/login bob", false},
        {"/login", true},
        {"/cylinder 4", false},
        {"/circlez 1", false},
        {"/online", true},
        {"/online ", true},
        {"/", true},
        {"/dance", true},
        {"/dance, with commas", true},
    };
    for (const Case& c : cases) {
        const CommandOutcome expected = c.chat ? CommandOutcome::Chat : CommandOutcome::Done;
        EXPECT_EQ(parse_command(c.line, &model.session), expected) << c.line;
        EXPECT_EQ(model.session.online, 0) << c.line;
    }
}

// The port defaults to 25566 when it is missing or not a number. The host is cut at 128
// characters, and the rest of that word is read as the port, fails to parse, and leaves the
// default.
TEST_F(ChatCommands, TheOnlineCommandAsksForANewSessionWithTheNamedServer) {
    const std::string long_host(200, 'h');
    struct Case {
        std::string line, host;
        int port;
    } cases[] = {
        {"/online example.org", "example.org", 25566},
        {"/online example.org 30000", "example.org", 30000},
        {"/onlineexample.org", "example.org", 25566},
        {"/online   10.0.0.2   1234 and more", "10.0.0.2", 1234},
        {"/online example.org port", "example.org", 25566},
        {"/online " + long_host + " 7", long_host.substr(0, 128), 25566},  // the rest of the word is taken as the port
    };
    for (const Case& c : cases) {
        // SetUp runs again so each case parses into a zeroed session.
        SetUp();
        EXPECT_EQ(parse_command(c.line.c_str(), &model.session), CommandOutcome::NewServer) << c.line;
        EXPECT_EQ(model.session.online, 1) << c.line;
        EXPECT_EQ(std::string(model.session.server_addr), c.host) << c.line;
        EXPECT_EQ(model.session.server_port, c.port) << c.line;
    }
}

TEST_F(ChatCommands, TheOnlineCommandWritesTheSessionItIsHandedAndNothingElse) {
    SessionState session = {};
    EXPECT_EQ(parse_command("/online example.org 30000", &session), CommandOutcome::NewServer);
    EXPECT_EQ(session.online, 1);
    EXPECT_STREQ(session.server_addr, "example.org");
    EXPECT_EQ(session.server_port, 30000);
    GameModel untouched;
    std::memset(&untouched, 0, sizeof untouched);
    // Comparing the whole global model with a zeroed copy shows the session argument was the only
    // thing written.
    EXPECT_EQ(std::memcmp(&model, &untouched, sizeof model), 0);
}

}  // namespace
