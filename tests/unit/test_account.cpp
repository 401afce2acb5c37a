/*
 * Unit tests for the account module, run against a loopback HttpTestServer: the authenticated
 * POST, form login and registration, the token readers, the session file and its check with the
 * server, and the last-class list. Each Account test gets a fresh temporary root, with HOME and
 * XDG_CONFIG_HOME pointed into it and the content base URL pointed at the fixture's server.
 * TearDown restores all three in reverse order. The global g->session is cleared before and after
 * each test so that no login leaks between them. Most tests are tables of cases, and each failure
 * message names the input that differs.
 */
#include "account.h"
#include "base.h"
#include "char_select.h"
#include "content.h"
#include "game_state.h"
#include "http_test_server.h"
#include "last_class.h"
#include "login_screen.h"  // the registration form's messages
#include "test_files.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the lifetime of the guard (null unsets it).
class EnvGuard {
public:
    // The earlier value is saved before set() changes it. old_ stays empty when the variable was
    // unset, so the destructor then unsets it again.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvGuard() { set(old_ ? old_->c_str() : nullptr); }
    void set(const char* value) {
        if (value) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

// Only the first byte of each string is zeroed, which is enough for them to read as empty.
void reset_login_state() {
    g->session.logged_in = 0;
    g->session.session_token[0] = '\0';
    g->session.username[0] = '\0';
}

// Keeps only the permission bits, so the result compares directly with 0600 or 0700. A failed stat
// gives 0, which turns a missing file into a failed comparison rather than a crash.
unsigned mode_of(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A private home and configuration folder, and the account service played by
// the loopback server.
class Account : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; root_
        // takes a copy of the result.
        char name[] = "/tmp/quillmere_login_test_XXXXXX";
        root_ = mkdtemp(name);
        // Only the home folder is created below. The xdg folder is left to the code under test, so
        // its folder creation and modes are what the session tests check.
        home_.emplace("HOME", (root_ / "home").c_str());
        xdg_.emplace("XDG_CONFIG_HOME", (root_ / "xdg").c_str());
        fs::create_directory(root_ / "home");
        // Saved so TearDown can hand later test suites the base URL they started with.
        old_base_url_ = content_base_url();
        content_set_base_url(server_.url().c_str());
        reset_login_state();
    }
    // The environment is restored before the tree is removed; the session is cleared last so no
    // token from this test stays in g->session.
    void TearDown() override {
        content_set_base_url(old_base_url_.c_str());
        xdg_.reset();
        home_.reset();
        fs::remove_all(root_);
        reset_login_state();
    }
    fs::path session_file() const { return root_ / "xdg" / "quillmere" / "session.txt"; }

    // Constructed before SetUp runs, so its URL is ready when SetUp installs it as the base URL.
    HttpTestServer server_;
    fs::path root_;
    std::optional<EnvGuard> home_;
    std::optional<EnvGuard> xdg_;
    std::string old_base_url_;
};

const char* const OK_TOKEN = "{\"ok\":true,\"token\":\"tok-abc\"}";

}  // namespace

// Only status 200 with a non-empty body yields a heap copy of the body; 201, 204, an empty 200 and
// 500 all give null.
TEST_F(Account, AuthPostReturnsOnlyA200AnswerWithABody) {
    struct Case {
        int status;
        const char* body;
        bool answered;
    } cases[] = {
        {200, "{\"ok\":true}", true}, {201, "{\"ok\":true}", false}, {204, "", false},
        {200, "", false},             {500, "{\"ok\":true}", false},
    };
    for (const Case& c : cases) {
        server_.respond(c.status, c.body);
        char* answer = auth_post("/login", "username=a&password=b");
        if (c.answered) {
            ASSERT_NE(answer, nullptr) << c.status;
            EXPECT_STREQ(answer, c.body);
        } else {
            EXPECT_EQ(answer, nullptr) << c.status << " '" << c.body << "'";
        }
        // Freeing null is allowed, so the unanswered cases need no branch.
        std::free(answer);
    }
    // Port 1 on loopback stands for a server that cannot be reached: the request fails and null
    // comes back.
    content_set_base_url("http://127.0.0.1:1");
    EXPECT_EQ(auth_post("/login", "username=a&password=b"), nullptr);
}

// The form body percent-encodes the space, '&' and '=', so "a&b=c" is sent as a%26b%3Dc and stays
// one field instead of splitting into a second key.
TEST_F(Account, APasswordWithAmpersandAndEqualsReachesTheServerAsOneField) {
    server_.respond(200, OK_TOKEN);
    char token[256];
    EXPECT_EQ(account_login("ana maria", "a&b=c", false, token), LoginOutcome::Accepted);
    EXPECT_EQ(server_.request_lines(), std::vector<std::string>{"POST /login"});
    EXPECT_EQ(server_.last_body(), "username=ana%20maria&password=a%26b%3Dc");
}

// parse_bool and parse_token need no server, so this test uses no fixture.
TEST(TokenReaders, ReadTheOkAndTokenMembersOfAnAnswer) {
    const std::string long_token(300, 'x');
    const std::string long_answer = "{\"token\":\"" + long_token + "\"}";
    struct Case {
        const char* text;
        int ok;
        int has_token;
        std::string token;
    } cases[] = {
        {"{\"ok\":true,\"token\":\"abc123\"}", 1, 1, "abc123"},
        {"{\"ok\": true, \"token\": \"abc\"}", 1, 1, "abc"},
        {"{\"ok\":false,\"token\":\"abc\"}", 0, 1, "abc"},
        {"{\"ok\":\"true\"}", 0, 0, ""},  // a string is not true
        {"{\"ok\":\ttrue}", 0, 0, ""},    // only spaces are skipped before the value
        // A number runs up to the next double quote, comma and blank included.
        {"{\"token\": 12345, \"ok\": true}", 1, 1, "12345, "},
        {"{\"ok\":true,\"token\":\"\"}", 1, 0, ""},
        {"{\"ok\":true}", 1, 0, ""},
        {long_answer.c_str(), 0, 1, long_token.substr(0, 255)},
        // A token is one line of the session file.
        {"{\"ok\":true,\"token\":\"abc\nmallory\"}", 1, 0, ""},
        {"{\"ok\":true,\"token\":\"abc\x1b[2J\"}", 1, 0, ""},
    };
    for (const Case& c : cases) {
        char token[256];
        // Filling the buffer with '#' shows that parse_token always ends the token, even when it
        // returns 0 and leaves an empty string. A 300-character token comes back cut to 255
        // characters plus the terminator.
        std::memset(token, '#', sizeof token);
        EXPECT_EQ(parse_bool(c.text), c.ok) << c.text;
        EXPECT_EQ(parse_token(c.text, token), c.has_token) << c.text;
        EXPECT_EQ(std::string(token), c.token) << c.text;
    }
}

// token_alone relaxes the check to "a token is present", so ok:false with a token is accepted. An
// empty body or a non-200 status makes auth_post return null, and that is reported as a connection
// error.
TEST_F(Account, AFormLoginNeedsOkTrueAndATokenWhileAfterRegistrationATokenIsEnough) {
    struct Case {
        int status;
        const char* body;
        bool token_alone;
        LoginOutcome outcome;
        const char* token;
    } cases[] = {
        {200, OK_TOKEN, false, LoginOutcome::Accepted, "tok-abc"},
        {200, "{\"ok\":false,\"token\":\"tok-abc\"}", false, LoginOutcome::Rejected, ""},
        {200, "{\"ok\":false,\"token\":\"tok-abc\"}", true, LoginOutcome::Accepted, "tok-abc"},
        {200, "{\"ok\":true}", false, LoginOutcome::Rejected, ""},
        {200, "", false, LoginOutcome::ConnectionError, ""},
        {401, OK_TOKEN, false, LoginOutcome::ConnectionError, ""},
    };
    for (const Case& c : cases) {
        server_.respond(c.status, c.body);
        // Starting from "stale" shows that every outcome other than Accepted clears the caller's
        // token.
        char token[256] = "stale";
        EXPECT_EQ(account_login("ana", "pw", c.token_alone, token), c.outcome) << c.body;
        EXPECT_STREQ(token, c.token) << c.body;
    }
}

// Register fails (500) and no login is tried; register answers ok:false and the user exists;
// register succeeds but the follow-up login fails or gives no token, so the user must log in by
// hand; a token from the login alone is enough to log in.
TEST_F(Account, RegistrationOutcomesFollowTheRegisterAndLoginAnswers) {
    struct Case {
        int register_status;
        const char* register_body;
        int login_status;
        const char* login_body;
        RegisterOutcome outcome;
        const char* message;
        bool logs_in;  // a follow-up login is sent
    } cases[] = {
        {500, "", 200, OK_TOKEN, RegisterOutcome::ConnectionError, "Error de conexion", false},
        {200, "{\"ok\":false}", 200, OK_TOKEN, RegisterOutcome::UserExists, "Error: el usuario ya existe", false},
        {200, "{\"ok\":true}", 500, "", RegisterOutcome::CreatedLoginNeeded, "Cuenta creada. Inicia sesion.", true},
        {200, "{\"ok\":true}", 200, "{\"ok\":true}", RegisterOutcome::CreatedLoginNeeded,
         "Cuenta creada. Inicia sesion.", true},
        {200, "{\"ok\":true}", 200, "{\"ok\":false,\"token\":\"tok-abc\"}", RegisterOutcome::LoggedIn, "", true},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, so request_lines holds only this case's requests.
        HttpTestServer server;
        content_set_base_url(server.url().c_str());
        server.respond_to("/register", c.register_status, c.register_body);
        server.respond_to("/login", c.login_status, c.login_body);
        char token[256];
        const RegisterOutcome outcome = account_register("ana", "p&w", "Ana", "Diaz Lopez", "2000", 2, token);
        EXPECT_EQ(outcome, c.outcome) << c.register_body << " / " << c.login_body;
        EXPECT_STREQ(register_outcome_message(outcome), c.message);
        EXPECT_STREQ(token, c.outcome == RegisterOutcome::LoggedIn ? "tok-abc" : "");
        std::vector<std::string> expected = {"POST /register"};
        if (c.logs_in) expected.push_back("POST /login");
        EXPECT_EQ(server.request_lines(), expected);
        // last_body is the latest request: the follow-up login sends only the credentials, while a
        // lone register carries the full form, with gender 2 sent as F and the space in the last
        // name encoded.
        if (c.logs_in) {
            EXPECT_EQ(server.last_body(), "username=ana&password=p%26w");
        } else {
            EXPECT_EQ(server.last_body(),
                      "username=ana&password=p%26w&first_name=Ana&last_name=Diaz%20Lopez&birth_year=2000"
                      "&gender=F&tos_accepted=true");
        }
    }
}

// The file holds the token and the username on two lines. The in-memory username is cut to 31
// characters, but the file keeps the whole 40.
TEST_F(Account, SessionCommitWritesAnOwnerOnlyFileInTheConfigFolder) {
    session_commit("tok-abc", "ana", &g->session);
    EXPECT_EQ(read_file(session_file()), "tok-abc\nana\n");
    EXPECT_EQ(mode_of(session_file()), 0600u);
    EXPECT_EQ(mode_of(session_file().parent_path()), 0700u);
    EXPECT_EQ(g->session.logged_in, 1);
    EXPECT_STREQ(g->session.session_token, "tok-abc");
    EXPECT_STREQ(g->session.username, "ana");

    // An older file readable by others is truncated and made owner-only.
    chmod(session_file().c_str(), 0644);
    const std::string long_name(40, 'n');
    session_commit("t2", long_name.c_str(), &g->session);
    EXPECT_EQ(read_file(session_file()), "t2\n" + long_name + "\n");
    EXPECT_EQ(mode_of(session_file()), 0600u);
    EXPECT_EQ(std::string(g->session.username), long_name.substr(0, 31));

    // Without XDG_CONFIG_HOME the file goes under $HOME/.config.
    xdg_->set(nullptr);
    session_commit("t3", "bea", &g->session);
    EXPECT_EQ(read_file(root_ / "home" / ".config" / "quillmere" / "session.txt"), "t3\nbea\n");
}

// Both calls fill only the SessionState they are given. check_saved_token reads the file the first
// commit wrote, and g->session stays empty throughout.
TEST_F(Account, TheSessionCommitsWriteTheSessionTheyAreHanded) {
    SessionState from_form = {};
    session_commit("tok-abc", "ana", &from_form);
    EXPECT_EQ(from_form.logged_in, 1);
    EXPECT_STREQ(from_form.session_token, "tok-abc");
    EXPECT_STREQ(from_form.username, "ana");

    server_.respond(200, "{\"ok\":true}");
    SessionState from_file = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_saved_token(&from_file), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[login] Token valid! User: ana\n");
    EXPECT_EQ(from_file.logged_in, 1);
    EXPECT_STREQ(from_file.session_token, "tok-abc");
    EXPECT_STREQ(from_file.username, "ana");

    EXPECT_EQ(g->session.logged_in, 0);
    EXPECT_STREQ(g->session.session_token, "");
    EXPECT_STREQ(g->session.username, "");
}

// When the folder is writable by others, the file is not written at all, yet the in-memory login
// still succeeds.
TEST_F(Account, ASessionFolderOthersCanWriteIsNotUsedButTheLoginStands) {
    fs::create_directories(session_file().parent_path());
    chmod(session_file().parent_path().c_str(), 0777);
    session_commit("tok-abc", "ana", &g->session);
    EXPECT_FALSE(fs::exists(session_file()));
    EXPECT_EQ(g->session.logged_in, 1);
    EXPECT_STREQ(g->session.session_token, "tok-abc");
}

// The token is validated by a GET. "valid":true counts only when written without a space, while
// "ok" accepts a blank after the colon. A missing username line is tolerated, but an empty token
// line sends no request at all.
TEST_F(Account, TheSavedSessionIsCheckedWithTheServer) {
    const std::string long_name(40, 'n');
    const std::string long_name_file = "tok-abc\n" + long_name + "\n";
    struct Case {
        const char* file;  // null: no session file
        int status;
        const char* answer;
        int result;
        std::string username;
        bool asks;  // a validation request is sent
    } cases[] = {
        {"tok-abc\nana\n", 200, "{\"valid\":true}", 1, "ana", true},
        {"tok-abc\nana\n", 200, "{\"valid\": true}", 0, "", true},
        {"tok-abc\nana\n", 200, "{\"ok\":true}", 1, "ana", true},
        {"tok-abc\nana\n", 200, "{\"ok\":false}", 0, "", true},
        {"tok-abc\nana\n", 401, "{\"ok\":true}", 0, "", true},
        {"tok-abc\nana\n", 200, "", 0, "", true},
        {long_name_file.c_str(), 200, "{\"ok\":true}", 1, long_name.substr(0, 31), true},
        {"tok-abc\n", 200, "{\"ok\":true}", 1, "", true},
        {"tok-abc", 200, "{\"ok\":true}", 1, "", true},
        {"\nana\n", 200, "{\"ok\":true}", 0, "", false},
        {nullptr, 200, "{\"ok\":true}", 0, "", false},
    };
    for (const Case& c : cases) {
        HttpTestServer server;
        content_set_base_url(server.url().c_str());
        server.respond(c.status, c.answer);
        fs::remove(session_file());
        if (c.file) write_file(session_file(), c.file);
        // Clears the previous case's login so that each case starts logged out.
        reset_login_state();

        EXPECT_EQ(check_saved_token(&g->session), c.result) << (c.file ? c.file : "(none)") << " " << c.answer;
        EXPECT_EQ(g->session.logged_in, c.result);
        EXPECT_STREQ(g->session.session_token, c.result ? "tok-abc" : "");
        EXPECT_EQ(std::string(g->session.username), c.username);
        std::vector<std::string> expected;
        if (c.asks) expected.push_back("GET /validate-token?token=tok-abc");
        EXPECT_EQ(server.request_lines(), expected);
        if (c.file) {
            EXPECT_EQ(read_file(session_file()), c.file);  // never rewritten by the check
        }
    }
}

// '+', '/', '=' and '&' are each percent-encoded in the query, while the session keeps the raw
// token.
TEST_F(Account, TheSavedTokenIsPercentEncodedInTheValidationRequest) {
    write_file(session_file(), "a+b/c=d&e\nana\n");
    server_.respond(200, "{\"ok\":true}");
    EXPECT_EQ(check_saved_token(&g->session), 1);
    EXPECT_EQ(server_.request_lines(), std::vector<std::string>{"GET /validate-token?token=a%2Bb%2Fc%3Dd%26e"});
    EXPECT_STREQ(g->session.session_token, "a+b/c=d&e");
}

// Both streams are captured across the commit and the check; the token may appear in neither,
// while the "Token valid" line still prints.
TEST_F(Account, TheSessionTokenNeverReachesTheLog) {
    const char* token = "secret-token-7f3a9c";
    server_.respond(200, "{\"ok\":true}");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    session_commit(token, "ana", &g->session);
    reset_login_state();
    const int checked = check_saved_token(&g->session);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(checked, 1);
    EXPECT_STREQ(g->session.session_token, token);
    EXPECT_NE(out.find("[login] Token valid! User: ana\n"), std::string::npos);
    EXPECT_EQ(out.find("secret-token"), std::string::npos) << out;
    EXPECT_EQ(err.find("secret-token"), std::string::npos) << err;
}

// classes.txt sits beside session.txt and holds one name-tab-class line per account. Keeping a
// class for a name already listed moves its line to the end, which is why bea comes before ana. A
// name containing a newline, or an empty name, is ignored.
TEST_F(Account, EachAccountKeepsTheClassItChoseLastBesideTheSession) {
    EXPECT_EQ(last_class_of("ana"), "");
    last_class_keep("ana", "Mago");
    last_class_keep("bea", "Picaro");
    last_class_keep("ana", "Clerigo");
    EXPECT_EQ(last_class_of("ana"), "Clerigo");
    EXPECT_EQ(last_class_of("bea"), "Picaro");
    EXPECT_EQ(read_file(root_ / "xdg" / "quillmere" / "classes.txt"), "bea\tPicaro\nana\tClerigo\n");
    EXPECT_EQ(mode_of(root_ / "xdg" / "quillmere" / "classes.txt"), 0600u);
    // A name that would split the file's lines is not kept.
    last_class_keep("eve\nana", "Mago");
    last_class_keep("", "Mago");
    EXPECT_EQ(last_class_of("ana"), "Clerigo");

    // A line without a tab, or with an empty name, counts for no account;
    // a class no longer offered starts the screen on the first one.
    const std::string text = "broken line\n\tGuerrero\ncris\tNigromante\n";
    // last_class_find skips the line without a tab and the line with an empty name, so an empty
    // name finds nothing.
    EXPECT_EQ(last_class_find(text, ""), "");
    EXPECT_EQ(last_class_find(text, "cris"), "Nigromante");
    // class_index gives 0 for a class not offered; "Picaro" sits at index 3.
    EXPECT_EQ(class_index("Nigromante"), 0);
    EXPECT_EQ(class_index("Picaro"), 3);
    // Rendering rewrites the text with cris's new class and drops the broken and nameless lines.
    EXPECT_EQ(last_class_render(text, "cris", "Mago"), "cris\tMago\n");
}
