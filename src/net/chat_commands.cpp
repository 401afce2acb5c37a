#include "chat_commands.h"

#include "base.h"
#include "game_state.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int HOST_FIELD = 128;

struct CommandFields {
    char word[2][HOST_FIELD + 1];
    int number[3];
};

// Converts the line with the command's pattern; the result is sscanf's.
using CommandScan = int (*)(const char* line, const char* pattern, CommandFields* f);
using CommandEffect = CommandOutcome (*)(int fields, const CommandFields& f, SessionState* session);

struct ChatCommand {
    const char* pattern;
    CommandScan scan;  // null: the whole line must equal the pattern
    int required;      // fields a pattern must yield at least
    CommandEffect effect;  // null: consumed without effect
};

int scan_words(const char* line, const char* pattern, CommandFields* f) {
    return std::sscanf(line, pattern, f->word[0], f->word[1]);
}

int scan_word_number(const char* line, const char* pattern, CommandFields* f) {
    return std::sscanf(line, pattern, f->word[0], &f->number[0]);
}

int scan_numbers(const char* line, const char* pattern, CommandFields* f) {
    return std::sscanf(line, pattern, &f->number[0], &f->number[1], &f->number[2]);
}

// The frame loop ends the session at the end of this frame; the next one
// connects to the new server.
CommandOutcome go_online(int fields, const CommandFields& f, SessionState* session) {
    copy_text(session->server_addr, f.word[0]);
    session->server_port = fields >= 2 ? f.number[0] : DEFAULT_GAME_PORT;
    session->online = 1;
    return CommandOutcome::NewServer;
}

// Tried in order; the first match consumes the line.
const ChatCommand CHAT_COMMANDS[] = {
    {"/identity %128s %128s", scan_words, 2, nullptr},
    {"/logout", nullptr, 0, nullptr},
    {"/login %128s", scan_words, 1, nullptr},
    {"/online %128s %d", scan_word_number, 1, go_online},
    {"/view %d", scan_numbers, 1, nullptr},
    {"/copy", nullptr, 0, nullptr},
    {"/paste", nullptr, 0, nullptr},
    {"/tree", nullptr, 0, nullptr},
    {"/array %d %d %d", scan_numbers, 3, nullptr},
    {"/array %d", scan_numbers, 1, nullptr},
    {"/fcube", nullptr, 0, nullptr},
    {"/cube", nullptr, 0, nullptr},
    {"/fsphere %d", scan_numbers, 1, nullptr},
    {"/sphere %d", scan_numbers, 1, nullptr},
    {"/fcirclex %d", scan_numbers, 1, nullptr},
    {"/circlex %d", scan_numbers, 1, nullptr},
    {"/fcircley %d", scan_numbers, 1, nullptr},
    {"/circley %d", scan_numbers, 1, nullptr},
    {"/fcirclez %d", scan_numbers, 1, nullptr},
    {"/circlez %d", scan_numbers, 1, nullptr},
    {"/fcylinder %d", scan_numbers, 1, nullptr},
    {"/cylinder %d", scan_numbers, 1, nullptr},
};

static_assert(HOST_FIELD < HOST_TEXT_SIZE, "a host word fits server_addr");

// Fields converted when the line is this command, -1 when it is not.
int match_command(const ChatCommand& c, const char* line, CommandFields* f) {
    if (!c.scan) return std::strcmp(line, c.pattern) == 0 ? 0 : -1;
    const int found = c.scan(line, c.pattern, f);
    return found >= c.required ? found : -1;
}

}  // namespace

CommandOutcome parse_command(const char* line, SessionState* session) {
    if (!line) return CommandOutcome::Done;
    for (const ChatCommand& c : CHAT_COMMANDS) {
        CommandFields fields = {};
        const int found = match_command(c, line, &fields);
        if (found < 0) continue;
        return c.effect ? c.effect(found, fields, session) : CommandOutcome::Done;
    }
    return CommandOutcome::Chat;
}
