// The account service (login, registration, the check of a saved session)
// and the session file in the user's configuration folder. The requests block
// their caller for their duration and touch no session: the screens make
// them on a background task. The session commits write the session they are
// handed, on the thread that owns it.
#pragma once

struct SessionState;

// POSTs the form body (GETs when it is null) to base URL + path ("/login",
// "/register"). Returns the answer text (malloc'ed, the caller frees it) only
// for status 200 with a body; otherwise null.
char* auth_post(const char* path, const char* body);
// Token of an answer: the "token" value, quotes and spaces skipped, up to the
// next double quote, at most 255 characters. 1 when a non-empty token without
// control characters was found; otherwise 0 and `dest` is empty.
int parse_token(const char* text, char dest[256]);
// 1 when the answer's "ok" value starts with "true", else 0.
int parse_bool(const char* text);

enum class LoginOutcome { ConnectionError, Rejected, Accepted };
enum class RegisterOutcome { ConnectionError, UserExists, CreatedLoginNeeded, LoggedIn };

// Login request. Accepted needs "ok" true and a token; with `token_alone` (the
// login that follows a registration) a token is enough. `token` receives it.
LoginOutcome account_login(const char* username, const char* password, bool token_alone, char token[256]);
// Registration request (gender 1 male, 2 female) and, when accepted, the
// follow-up login; `token` holds the session token when LoggedIn.
RegisterOutcome account_register(const char* username, const char* password, const char* first_name,
                                 const char* last_name, const char* birth_year, int gender, char token[256]);
// Session commit from a form: writes the session file (owner-only, in the
// user's configuration folder; skipped silently when impossible), then sets
// session_token, username (cut to 31) and logged_in in `session`.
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
// Session commit from the file (which is not rewritten) into `session`, and
// "[login] Token valid! User: <name>".
void saved_session_accept(const SavedSession& saved, SessionState* session);
// The three above in a row: 1 after a session commit from the file into
// `session`, else 0 with nothing logged and `session` as it was.
int check_saved_token(SessionState* session);
