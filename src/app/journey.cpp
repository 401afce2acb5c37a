#include "journey.h"

#include "base.h"
#include "char_select.h"
#include "characters.h"
#include "client.h"
#include "game_screen.h"
#include "game_state.h"
#include "intro.h"
#include "language.h"
#include "loading_show.h"
#include "login_screen.h"
#include "model_loader.h"
#include "options.h"
#include "player.h"
#include "wait_screen.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <raylib.h>
#include <string>

namespace {

struct Journey {
    const OverlayResources* overlays = nullptr;
    const unsigned* atlas_texture = nullptr;
};
Journey g_journey;

// --- Game server sessions --------------------------------------------------------

std::string connecting_text() {
    return text_printf(tr("Conectando con %s:%d..."), g->session.server_addr, g->session.server_port);
}

void connect_begin(int timeout_ms) {
    std::printf("[main] client_enable...\n");
    client_enable();
    std::printf("[main] client_connect %s:%d...\n", g->session.server_addr, g->session.server_port);
    client_connect_begin(g->session.server_addr, g->session.server_port, timeout_ms);
}

// The session on a connection just made: the version line, then the token.
void session_begin() {
    std::printf("[main] client_start...\n");
    client_start();
    std::printf("[main] client_version...\n");
    client_version(1);
    std::printf("[main] login()...\n");
    if (!g->session.logged_in || g->session.session_token[0] == '\0') {
        std::fprintf(stderr, "[main] No session token! Login screen failed.\n");
    } else {
        std::printf("[main] Sending session token to server...\n");
        client_identify(g->session.session_token);
    }
    std::printf("[main] login done\n");
}

ScreenChange after_class();

// Escape on a wait on the way into the world (a model download, a connect)
// goes back to the class screen.
ScreenChange back_to_class() {
    std::printf("[main] espera abandonada: vuelta a la seleccion de clase\n");
    return screen_reset(char_select_screen(&g->session, after_class));
}

// A failed connect is fatal, as the game server's failures are; then
// `started`. Escape abandons the connect.
std::unique_ptr<Screen> connect_screen(std::function<ScreenChange()> started) {
    connect_begin(CLIENT_CONNECT_TIMEOUT_MS);
    WaitView view;
    view.text = connecting_text;
    view.escapable = true;
    view.closed = [] {
        client_connect_cancel();
        return 0;
    };
    const auto connected = [started = std::move(started)](WaitEnd end) {
        if (end == WaitEnd::Escaped) {
            client_connect_cancel();
            journey_end_session();
            return back_to_class();
        }
        if (client_connect_poll() == ClientConnect::Failed) {
            std::fprintf(stderr, "%s\n", client_connect_failure().c_str());
            fatal_exit(1);
        }
        session_begin();
        return started();
    };
    return wait_screen([] { return client_connect_poll() != ClientConnect::Pending; }, std::move(view), connected);
}

// How long a lost connection is waited out; the tests may shorten it.
double reconnect_limit_seconds() {
    const char* setting = std::getenv("QUILLMERE_TEST_RECONNECT_LIMIT");
    const double limit = setting ? std::atof(setting) : 0.0;
    return limit > 0.0 ? limit : CLIENT_RECONNECT_LIMIT_SECONDS;
}

// Before try `attempt`, `seconds` ahead (the end of the wait when `last`), or
// while it connects.
std::string reconnect_text(int attempt, double seconds, bool last) {
    const int whole = static_cast<int>(std::ceil(std::max(seconds, 0.0)));
    if (last) {
        return text_printf(tr("Conexión perdida: sin respuesta tras %d intentos\nSe cierra en %d s"), attempt - 1,
                           whole);
    }
    if (seconds > 0.0) {
        return text_printf(tr("Conexión perdida: reconectando (intento %d)...\nPróximo intento en %d s"), attempt,
                           whole);
    }
    return text_printf(tr("Conexión perdida: reconectando (intento %d)...\nConectando con %s:%d..."), attempt,
                       g->session.server_addr, g->session.server_port);
}

// A lost connection's wait not ended yet: a new connection counts only once it
// held (client_session_held); until then its loss is the next attempt of the
// same wait.
struct ReconnectRun {
    bool unconfirmed = false;
    double lost_at = 0.0;
    int attempt = 0;
    std::string report;
};
ReconnectRun g_reconnect;

// Waits out a lost connection, the world dimmed: tries after 1, 2, 4, 8, then
// every 8 s from the loss, each a new session. After the limit the loss is
// reported as it would have been at once and the process ends with status 1.
class ReconnectScreen : public Screen {
public:
    ReconnectScreen() {
        const bool goes_on = g_reconnect.unconfirmed && !client_session_held();
        if (!goes_on) g_reconnect = ReconnectRun{false, GetTime(), 0, client_loss_report()};
        report_ = g_reconnect.report;
        std::printf("[main] conexion perdida (%s), reconectando\n", client_loss_report().c_str());
        client_stop();
        client_disable();
        lost_at_ = g_reconnect.lost_at;
        limit_ = lost_at_ + reconnect_limit_seconds();
        schedule(g_reconnect.attempt + 1);
    }

    ScreenChange update(FrameInput& input) override {
        input = FrameInput{.pointer = input.pointer};
        if (connecting_) return connected();
        if (GetTime() < due_) return screen_stay();
        if (last_) {
            std::fprintf(stderr, "%s\n", report_.c_str());
            fatal_exit(1);
        }
        std::printf("[main] reconectando con %s:%d (intento %d)\n", g->session.server_addr, g->session.server_port,
                    attempt_);
        delete_all_players(&g->world);
        const int left_ms = static_cast<int>((limit_ - GetTime()) * 1000.0);
        connect_begin(std::clamp(left_ms, 1, CLIENT_CONNECT_TIMEOUT_MS));
        connecting_ = true;
        return connected();
    }

    void draw(bool) override {
        wait_screen_draw(reconnect_text(attempt_, due_ - GetTime(), last_), BackgroundProgress{0, 0}, true);
    }

    bool overlay() const override { return true; }

    std::optional<int> closed() override {
        if (connecting_) client_connect_cancel();
        return 0;
    }

private:
    void schedule(int attempt) {
        attempt_ = attempt;
        last_ = lost_at_ + client_reconnect_delay(attempt) >= limit_;
        due_ = std::min(lost_at_ + client_reconnect_delay(attempt), limit_);
    }

    ScreenChange connected() {
        switch (client_connect_poll()) {
            case ClientConnect::Pending: return screen_stay();
            case ClientConnect::Connected:
                session_begin();
                std::printf("[main] reconectado (intento %d)\n", attempt_);
                g_reconnect.unconfirmed = true;
                g_reconnect.attempt = attempt_;
                return screen_pop();
            case ClientConnect::Failed: break;
        }
        client_disable();
        connecting_ = false;
        schedule(attempt_ + 1);
        return screen_stay();
    }

    std::string report_;
    double lost_at_ = 0.0;
    double limit_ = 0.0;
    int attempt_ = 1;
    bool last_ = false;
    double due_ = 0.0;
    bool connecting_ = false;
};

const GameSessions GAME_SESSIONS = {
    [] {
        journey_end_session();
        g_reconnect = ReconnectRun{};
        return screen_push(connect_screen(screen_pop));
    },
    [] { return screen_push(std::make_unique<ReconnectScreen>()); },
};

// --- From the intro into the game -------------------------------------------------

// `load` is asked again every frame, on a wait screen that shows the download;
// then `loaded` with the slot or -1.
std::unique_ptr<Screen> model_screen(const char* key, std::function<int()> load,
                                     std::function<ScreenChange(int)> loaded) {
    auto slot = std::make_shared<int>(MODEL_DOWNLOADING);
    WaitView view;
    view.text = [key] { return wait_download_text(key, model_loader_progress(key)); };
    view.progress = [key] { return model_loader_progress(key); };
    view.escapable = true;
    view.closed = [] { return 0; };
    return wait_screen([slot, load = std::move(load)] { return (*slot = load()) != MODEL_DOWNLOADING; },
                       std::move(view), [slot, loaded = std::move(loaded)](WaitEnd end) {
                           if (end == WaitEnd::Escaped) {
                               model_loader_cancel_downloads();
                               return back_to_class();
                           }
                           return loaded(*slot);
                       });
}

ScreenChange enter_world() {
    std::printf("[main] OUTER LOOP start\n");
    return screen_swap(connect_screen([] { return screen_swap(game_screen(g, *g_journey.overlays, GAME_SESSIONS)); }));
}

ScreenChange load_character(size_t index) {
    if (index == std::size(CHARACTER_MODEL_KEYS)) return enter_world();
    const char* key = CHARACTER_MODEL_KEYS[index];
    return screen_swap(model_screen(key, [key] { return model_loader_load_player_model(key); },
                                    [index](int) { return load_character(index + 1); }));
}

ScreenChange after_terrain(int slot) {
    world_take_terrain(&g->world, slot);
    return load_character(0);
}

void rebind_atlas() {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, *g_journey.atlas_texture);
    std::printf("[main] atlas rebind (id=%u)\n", *g_journey.atlas_texture);
}

// The "[ain]" lines' exact text is read by the end-to-end tests.
ScreenChange after_class() {
    std::printf("[ain] Character selected: %s\n", g->session.selected_class);
    rebind_atlas();
    return screen_reset(model_screen("terrain", model_loader_load_terrain, after_terrain));
}

ScreenChange after_login() {
    std::printf("[ain] Login OK, user: %s\n", g->session.username);
    // Before the class screen loads the characters; meanwhile the world's
    // models come down, for the game to find.
    model_loader_init();
    model_loader_prefetch("terrain");
    for (const char* key : CHARACTER_MODEL_KEYS) model_loader_prefetch(key);
    return screen_reset(char_select_screen(&g->session, after_class));
}

ScreenChange after_loading_screen() { return screen_swap(login_screen_begin(&g->session, after_login)); }

ScreenChange after_intro() { return screen_swap(loading_show_screen(after_loading_screen)); }

}  // namespace

void journey_end_session() {
    client_stop();
    client_disable();
    delete_all_players(&g->world);
}

std::unique_ptr<Screen> journey_begin(const OverlayResources& overlays, const unsigned* atlas_texture) {
    g_journey = Journey{&overlays, atlas_texture};
    if (!options().intro) return loading_show_screen(after_loading_screen, false);
    return intro_screen(after_intro);
}
