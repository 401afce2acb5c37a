/*
 * Talks to the account service and keeps the login in a two-line session file in the config
 * directory. Login and registration send form-encoded bodies through auth_post, and parse_token
 * and parse_bool read the answer. session_commit writes the file and then fills the SessionState.
 * check_saved_token reads the file, asks the service whether the token still holds, and commits it
 * without rewriting the file. Requests only return values; only the commit functions touch a
 * SessionState.
 */
#include "account.h"

#include "base.h"
#include "cache_dir.h"
#include "content.h"
#include "game_state.h"
#include "json_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int TOKEN_MAX = 255;

using Answer = std::unique_ptr<char, FreeDeleter>;

std::string session_path() {
    const std::string dir = config_dir();
    // An empty path means there is no config directory, and both reading and writing then treat
    // the file as absent.
    return dir.empty() ? "" : dir + "/session.txt";
}

// The file holds a secret: created owner-only, an older one made owner-only
// before any write, a link refused.
void write_session_file(const char* token, const char* username) {
    if (config_dir_prepare() != 0) return;
    // Mode 0600 applies only when the file is created, which is why the fchmod that follows is
    // needed for a file that already exists.
    const int fd = open(session_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // On success fdopen takes over the descriptor, and FilePtr closes both at scope end. On
    // failure the descriptor is still ours to close.
    FilePtr file(fchmod(fd, 0600) == 0 ? fdopen(fd, "w") : nullptr);
    if (!file) {
        close(fd);
        return;
    }
    std::fprintf(file.get(), "%s\n%s\n", token, username);
}

// Keeps at most `capacity` - 1 characters, without the line feed; the rest of
// a longer line is skipped.
void read_line(FILE* file, char* dest, size_t capacity) {
    size_t n = 0;
    // Reading goes on to the line feed even after dest is full, so the next call starts on the
    // following line. With capacity 64, a 70-character line keeps its first 63 characters.
    for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) {
        if (n + 1 < capacity) dest[n++] = static_cast<char>(c);
    }
    dest[n] = '\0';
}

void commit_to_session(const char* token, const char* username, SessionState* session) {
    copy_text(session->session_token, token);
    copy_text(session->username, username);
    session->logged_in = 1;
}

}  // namespace

char* auth_post(const char* path, const char* body) {
    const std::string url = std::string(content_base_url()) + path;
    HttpBuffer buffer;
    // The answer is handed back only when the fetch succeeds; otherwise the caller gets null.
    if (!content_fetch(url.c_str(), body, ACCOUNT_TRANSFER, &buffer, true).ok()) return nullptr;
    return buffer.data;
}

int parse_token(const char* text, char dest[256]) {
    dest[0] = '\0';
    const char* value = scan_quoted_key(text, "token", 64, "");
    if (!value) return 0;
    // A number reads the same as a string; two quotes mean an empty string.
    int quotes = 0;
    // Leading spaces and quotes are skipped and counted. The value ` "abc"` has one quote and
    // yields abc, while `""` has two and is rejected as empty.
    for (; *value == ' ' || *value == '"'; value++) quotes += *value == '"';
    if (quotes >= 2) return 0;
    // The copy stops at the next quote or at 255 characters, whichever comes first, and dest keeps
    // room for the terminator.
    const size_t n = std::min<size_t>(std::strcspn(value, "\""), TOKEN_MAX);
    std::memcpy(dest, value, n);
    dest[n] = '\0';
    // The token becomes a session file line: a line feed in it would plant the
    // next start's user name.
    if (printable_for_log(dest) != dest) {
        dest[0] = '\0';
        return 0;
    }
    return n > 0 ? 1 : 0;
}

int parse_bool(const char* text) {
    return read_word_value(scan_quoted_key(text, "ok", 64, " "), "true") ? 1 : 0;
}

LoginOutcome account_login(const char* username, const char* password, bool token_alone, char token[256]) {
    // Each field is form-encoded, so an & or = inside a password cannot split the body.
    const std::string body = "username=" + form_encode(username) + "&password=" + form_encode(password);
    token[0] = '\0';
    Answer answer(auth_post("/login", body.c_str()));
    if (!answer) return LoginOutcome::ConnectionError;
    const bool has_token = parse_token(answer.get(), token) == 1;
    // After a registration, token_alone accepts the token even when "ok" is missing or false.
    if (has_token && (token_alone || parse_bool(answer.get()))) return LoginOutcome::Accepted;
    // A token parsed from a refused answer is cleared, so the caller never keeps it.
    token[0] = '\0';
    return LoginOutcome::Rejected;
}

RegisterOutcome account_register(const char* username, const char* password, const char* first_name,
                                 const char* last_name, const char* birth_year, int gender, char token[256]) {
    const std::string body = "username=" + form_encode(username) + "&password=" + form_encode(password) +
                             "&first_name=" + form_encode(first_name) + "&last_name=" + form_encode(last_name) +
                             "&birth_year=" + form_encode(birth_year) + "&gender=" + (gender == 1 ? "M" : "F") +
                             "&tos_accepted=true";
    token[0] = '\0';
    Answer answer(auth_post("/register", body.c_str()));
    if (!answer) return RegisterOutcome::ConnectionError;
    // Any answer without "ok" true is reported as UserExists.
    if (!parse_bool(answer.get())) return RegisterOutcome::UserExists;
    if (account_login(username, password, true, token) == LoginOutcome::Accepted) return RegisterOutcome::LoggedIn;
    return RegisterOutcome::CreatedLoginNeeded;
}

void session_commit(const char* token, const char* username, SessionState* session) {
    // A failure to write the file is ignored; the in-memory session is committed regardless.
    write_session_file(token, username);
    commit_to_session(token, username, session);
}

bool saved_session_read(SavedSession* saved) {
    // Both fields start empty, so an early return leaves no old text behind.
    saved->token[0] = saved->username[0] = '\0';
    const std::string path = session_path();
    if (path.empty()) return false;
    FilePtr file(std::fopen(path.c_str(), "r"));
    if (!file) return false;
    read_line(file.get(), saved->token, sizeof saved->token);
    read_line(file.get(), saved->username, sizeof saved->username);
    return saved->token[0] != '\0';
}

bool saved_session_valid(const SavedSession& saved) {
    const std::string path = "/validate-token?token=" + form_encode(saved.token);
    const Answer answer(auth_post(path.c_str(), nullptr));
    // Either "ok" true or the exact text "valid":true, with no space after the colon, counts as
    // valid.
    return answer && (parse_bool(answer.get()) || std::strstr(answer.get(), "\"valid\":true"));
}

void saved_session_accept(const SavedSession& saved, SessionState* session) {
    commit_to_session(saved.token, saved.username, session);
    std::printf("[login] Token valid! User: %s\n", session->username);
}

int check_saved_token(SessionState* session) {
    SavedSession saved;
    // The short-circuit means the service is asked only when the file gave a non-empty token.
    if (!saved_session_read(&saved) || !saved_session_valid(saved)) return 0;
    saved_session_accept(saved, session);
    return 1;
}
