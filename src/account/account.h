// The account service (login, registration, the saved-session check) and the
// session file. Requests block and touch no session: the screens make them on
// a background task. Commits run on the thread owning the session.
#pragma once

struct SessionState;

// POSTs `body` (GETs when null) to base URL + path; the answer (malloc'ed,
// caller frees) on 200 with a body, else null.
char* auth_post(const char* path, const char* body);
// 1 with the "token" value in `dest` (cut to 255) when non-empty and free of
// control characters; else 0, `dest` empty.
int parse_token(const char* text, char dest[256]);
// 1 when the answer's "ok" value starts with "true", else 0.
int parse_bool(const char* text);

enum class LoginOutcome { ConnectionError, Rejected, Accepted };
enum class RegisterOutcome { ConnectionError, UserExists, CreatedLoginNeeded, LoggedIn };

// Accepted needs "ok" true and a token (with `token_alone`, after a
// registration, the token alone); `token` gets it.
LoginOutcome account_login(const char* username, const char* password, bool token_alone, char token[256]);
// Registers (gender 1 male, 2 female), then logs in when accepted; `token`
// holds the session token when LoggedIn.
RegisterOutcome account_register(const char* username, const char* password, const char* first_name,
                                 const char* last_name, const char* birth_year, int gender, char token[256]);
// Writes the owner-only session file (skipped silently when impossible), then
// logs `session` in (username cut to 31).
void session_commit(const char* token, const char* username, SessionState* session);
// The session file's two lines.
struct SavedSession {
    char token[256];
    char username[64];
};
// Reads the session file; false when there is none or its token is empty.
bool saved_session_read(SavedSession* saved);
// Asks the account service whether the saved token still holds.
bool saved_session_valid(const SavedSession& saved);
// Commits the file's session (not rewritten) into `session` and logs "[login]
// Token valid! User: <name>".
void saved_session_accept(const SavedSession& saved, SessionState* session);
// The three above in a row: 1 after the commit, else 0 with nothing logged and
// `session` as it was.
int check_saved_token(SessionState* session);
