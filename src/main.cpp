// Start-up, the session loop and shutdown of the Quillmere Online client.
#include "app.h"
#include "audio.h"
#include "base.h"
#include "char_select.h"
#include "characters.h"
#include "client.h"
#include "command_line.h"
#include "cursor.h"
#include "data_files.h"
#include "gl_resources.h"
#include "hud_config.h"
#include "input_poll.h"
#include "intro.h"
#include "loading_screen.h"
#include "login_screen.h"
#include "model_loader.h"
#include "options.h"
#include "movement.h"
#include "overlays.h"
#include "player.h"
#include "shader_reload.h"
#include "shaders.h"
#include "sky.h"
#include "texture_reload.h"
#include "touch_controls.h"
#include "wait_screen.h"
#include "window_mode.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <optional>
#include <string>
#include <curl/curl.h>
#include <raylib.h>

namespace {

constexpr const char* WINDOW_TITLE = "Quillmere Online";
constexpr const char* DEFAULT_GAME_HOST = "127.0.0.1";

// Texture names; their addresses are handed to the texture hot reload.
GLuint g_texture_id = 0;
GLuint g_font_id = 0;
GLuint g_sky_id = 0;
GLuint g_sign_id = 0;

ShaderAttribs g_programs[SHADER_PROGRAM_COUNT];

struct LocalTexture {
    int unit;
    const char* path;
    GLint filter;
    bool clamp_to_edge;
    GLuint* name;
};

const LocalTexture LOCAL_TEXTURES[] = {
    {0, "textures/texture.png", GL_NEAREST, false, &g_texture_id},
    {1, "textures/font.png", GL_LINEAR, false, &g_font_id},
    {SKY_TEXTURE_UNIT, "textures/sky.png", GL_LINEAR, true, &g_sky_id},
    {3, "textures/sign.png", GL_NEAREST, false, &g_sign_id},
};

const char* setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

int port_setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    char* end = nullptr;
    long port = std::strtol(value, &end, 10);
    if (*end != '\0' || port <= 0 || port > 65535) {
        std::fprintf(stderr, "[main] %s=%s is not a port, using %d\n", name, value, fallback);
        return fallback;
    }
    return static_cast<int>(port);
}

// Vertical sync does not take everywhere (not under Xvfb): cap the rate then,
// so that the client never spins a core.
void enable_vsync() {
    SetWindowState(FLAG_VSYNC_HINT);
    if (SDL_GL_GetSwapInterval() != 1) SetTargetFPS(60);
}

void create_window() {
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_WINDOW_ALWAYS_RUN);
    window_mode_fit_to_display();
    InitWindow(window_mode_start_width(), window_mode_start_height(), WINDOW_TITLE);
    SetWindowMinSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);
    SetExitKey(KEY_NULL);
    input_poll_install();
    g_compat_virtual_x = window_mode_start_width() / 2.0;
    g_compat_virtual_y = window_mode_start_height() / 2.0;
    enable_vsync();
    window_mode_start();
    compat_capture_cursor();
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void load_local_textures() {
    for (const LocalTexture& t : LOCAL_TEXTURES) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.filter);
        if (t.clamp_to_edge) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        if (t.name == &g_texture_id) {
            // Exact text read by the end-to-end tests.
            std::printf("[main] WARNING: atlas dinamico fallo, usando texture.png local\n");
        }
        load_png_texture(data_file_path(t.path).c_str());
        *t.name = name;
        texture_register(t.path, t.name);
    }
    glActiveTexture(GL_TEXTURE0);
}

void load_shader_programs() {
    shaders_load_all(g_programs);
    for (int i = 0; i < SHADER_PROGRAM_COUNT; i++) {
        const ShaderProgramInfo& p = SHADER_PROGRAMS[i];
        shader_register(p.name, p.vertex_path, p.fragment_path, &g_programs[i].program, p.refresh, &g_programs[i]);
    }
}

void set_game_server() {
    client_wait_out_losses(options().reconnect != 0);
    g->session.online = 1;
    copy_text(g->session.server_addr, setting("QUILLMERE_GAME_HOST", DEFAULT_GAME_HOST));
    g->session.server_port = port_setting("QUILLMERE_GAME_PORT", DEFAULT_GAME_PORT);
    std::printf("Modo online: %s:%d\n", g->session.server_addr, g->session.server_port);
}

void rebind_atlas() {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_texture_id);
    std::printf("[main] atlas rebind (id=%u)\n", g_texture_id);
}

// Loads a model through `load`, asked again every frame, on a wait screen
// that shows its download. The slot or -1; nothing when the window was asked
// to close meanwhile.
std::optional<int> load_model_waiting(const char* key, const std::function<int()>& load) {
    int slot = load();
    if (slot != MODEL_DOWNLOADING) return slot;
    WaitView view;
    view.text = [key] { return wait_download_text(key, model_loader_progress(key)); };
    view.progress = [key] { return model_loader_progress(key); };
    const auto loaded = [&] { return (slot = load()) != MODEL_DOWNLOADING; };
    if (wait_screen_run(loaded, view) == WaitEnd::CloseRequested) return std::nullopt;
    return slot;
}

// The "[T14]" lines' exact text is read by the end-to-end tests. False when
// the window was asked to close meanwhile.
bool load_terrain() {
    const std::optional<int> slot = load_model_waiting("terrain", model_loader_load_terrain);
    if (!slot) return false;
    g->world.terrain_ready = *slot >= 0;
    g->world.terrain_heights = model_loader_terrain_heights();
    if (*slot < 0) {
        std::printf("[T14] mesh render FALLÓ — usando voxel render (fallback)\n");
    } else {
        std::printf("[T14] mesh render ACTIVADO (terrain.glb cargado en slot %d)\n", *slot);
    }
    return true;
}

bool load_character_models() {
    for (const char* key : CHARACTER_MODEL_KEYS) {
        if (!load_model_waiting(key, [key] { return model_loader_load_player_model(key); })) return false;
    }
    return true;
}

void reset_local_player() {
    Player& local = g->world.players[0];
    local.id = 0;
    copy_text(local.name, g->session.username);
    const float y = ground_eye_height(g->world.terrain_heights, 0.0f, 0.0f) + BACK_ON_THE_GROUND;
    local.state = PlayerState{0.0f, y, 0.0f, 0.0f, 0.0f, local.state.time};
    g->world.player_count = 1;
}

std::string connecting_text() {
    char text[320];
    std::snprintf(text, sizeof text, "Conectando con %s:%d...", g->session.server_addr, g->session.server_port);
    return text;
}

enum class SessionStart { Started, Failed, WindowClosed };

// Connects to the game server while `view` shows the wait (its text, when
// it has none, says where to), then begins the session: version line, token.
SessionStart start_session(WaitView view, int timeout_ms = CLIENT_CONNECT_TIMEOUT_MS) {
    std::printf("[main] client_enable...\n");
    client_enable();
    std::printf("[main] client_connect %s:%d...\n", g->session.server_addr, g->session.server_port);
    client_connect_begin(g->session.server_addr, g->session.server_port, timeout_ms);
    if (!view.text) view.text = connecting_text;
    const auto over = [] { return client_connect_poll() != ClientConnect::Pending; };
    if (wait_screen_run(over, view) == WaitEnd::CloseRequested) {
        client_connect_cancel();
        return SessionStart::WindowClosed;
    }
    if (client_connect_poll() == ClientConnect::Failed) return SessionStart::Failed;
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
    return SessionStart::Started;
}

// A session start that may not fail: a connect that fails is fatal, as the
// game server's failures are. False when the window was asked to close.
bool start_session_or_end() {
    switch (start_session(WaitView{})) {
        case SessionStart::Started: return true;
        case SessionStart::WindowClosed: return false;
        case SessionStart::Failed: break;
    }
    std::fprintf(stderr, "%s\n", client_connect_failure().c_str());
    fatal_exit(1);
}

SessionTimers g_timers = {};

const OverlayResources& overlays() {
    static const OverlayResources resources = {&g_programs[SHADER_BLOCK], &g_programs[SHADER_UI], &g_texture_id,
                                               &g_programs[SHADER_SKY], &g_sky_id};
    return resources;
}

FrameLoopEnd play_session() {
    g_timers = SessionTimers{};
    g_timers.send_timer = GetTime();
    reset_local_player();
    g_timers.previous_frame_time = GetTime();
    return app_run_frame_loop(&g_timers, overlays());
}

void end_session() {
    client_stop();
    client_disable();
    delete_all_players();
}

// How long a lost connection is waited out; the tests may shorten it.
double reconnect_limit_seconds() {
    const double limit = std::atof(setting("QUILLMERE_TEST_RECONNECT_LIMIT", "0"));
    return limit > 0.0 ? limit : CLIENT_RECONNECT_LIMIT_SECONDS;
}

// What the reconnect screen says before try `attempt`, `seconds` ahead
// (the end of the wait when no try is left), or while it connects.
std::string reconnect_text(int attempt, double seconds, bool last) {
    char text[400];
    const int whole = static_cast<int>(std::ceil(std::max(seconds, 0.0)));
    if (last) {
        std::snprintf(text, sizeof text, "Conexión perdida: sin respuesta tras %d intentos\nSe cierra en %d s",
                      attempt - 1, whole);
    } else if (seconds > 0.0) {
        std::snprintf(text, sizeof text, "Conexión perdida: reconectando (intento %d)...\nPróximo intento en %d s",
                      attempt, whole);
    } else {
        std::snprintf(text, sizeof text, "Conexión perdida: reconectando (intento %d)...\nConectando con %s:%d...",
                      attempt, g->session.server_addr, g->session.server_port);
    }
    return text;
}

// Waits out a lost connection with the world dimmed behind: tries after 1, 2,
// 4, 8 and then every 8 s, each a new session. True once one runs; false
// when the window was asked to close. After the limit the loss is reported
// as it would have been at once and the process ends with status 1.
bool reconnect() {
    const std::string report = client_loss_report();
    std::printf("[main] conexion perdida (%s), reconectando\n", report.c_str());
    client_stop();
    client_disable();
    const double lost_at = GetTime();
    const double limit = lost_at + reconnect_limit_seconds();
    WaitView view;
    view.backdrop = [] { app_draw_still(g_timers, overlays()); };
    for (int attempt = 1;; attempt++) {
        const bool last = lost_at + client_reconnect_delay(attempt) >= limit;
        const double due = std::min(lost_at + client_reconnect_delay(attempt), limit);
        view.text = [attempt, due, last] { return reconnect_text(attempt, due - GetTime(), last); };
        if (wait_screen_run([due] { return GetTime() >= due; }, view) == WaitEnd::CloseRequested) return false;
        if (last) break;
        std::printf("[main] reconectando con %s:%d (intento %d)\n", g->session.server_addr, g->session.server_port,
                    attempt);
        delete_all_players();
        const int left_ms = static_cast<int>((limit - GetTime()) * 1000.0);
        switch (start_session(view, std::clamp(left_ms, 1, CLIENT_CONNECT_TIMEOUT_MS))) {
            case SessionStart::Started:
                std::printf("[main] reconectado (intento %d)\n", attempt);
                return true;
            case SessionStart::WindowClosed: return false;
            case SessionStart::Failed: client_disable(); break;
        }
    }
    std::fprintf(stderr, "%s\n", report.c_str());
    fatal_exit(1);
}

void start_music() {
    if (!audio_music_enabled_setting() || audio_init() != 0) return;
    audio_set_volume(static_cast<float>(options().music_volume) / 100.0f);
    audio_start();
}

struct Subsystem {
    const char* name;
    void (*start)();  // null when it starts later, on the way into the game
    void (*stop)();   // null when nothing is left to release
};

// Started top to bottom, stopped bottom to top. A poller stops before what it
// holds the address of goes (texture names, shader records), the GL objects
// before the window, and the transfer library last.
const Subsystem SUBSYSTEMS[] = {
    {"transfers", [] { curl_global_init(CURL_GLOBAL_ALL); }, curl_global_cleanup},
    {"window", create_window, [] {
         window_mode_remember_size();
         CloseWindow();
     }},
    {"own GL passes", own_gl_init, own_gl_release},
    {"sky", sky_init, sky_release},
    {"local textures", load_local_textures,
     [] { for (const LocalTexture& t : LOCAL_TEXTURES) glDeleteTextures(1, t.name); }},
    {"texture reload", [] { texture_reload_init(); }, texture_reload_stop},
    {"shader programs", load_shader_programs,
     [] { for (ShaderAttribs& program : g_programs) glDeleteProgram(program.program); }},
    {"shader reload", [] { shader_reload_init(); }, shader_reload_stop},
    {"HUD", [] { hud_config_init(); }, hud_config_stop},
    {"touch controls", [] { touch_controls_init(); }, nullptr},
    {"music", start_music, audio_stop},
    {"game server", set_game_server, nullptr},
    {"loading screens", [] { loading_screens_init(); }, loading_screens_stop},
    {"models", nullptr, model_loader_unload_all},  // loaded after the login
    {"frame loop", nullptr, app_release},
};

void start_up() {
    for (const Subsystem& s : SUBSYSTEMS) {
        if (s.start) s.start();
    }
}

// Every way out of main ends here; no thread is left joinable when the process ends.
int shut_down(int status) {
    for (auto s = std::rbegin(SUBSYSTEMS); s != std::rend(SUBSYSTEMS); ++s) {
        if (s->stop) s->stop();
    }
    return status;
}

// Large blocks (a decoded picture, the GL driver's storage for a texture of a
// new size) come from the heap and go back to it, where the next one finds
// them: fresh pages from the kernel cost the software renderer tens of
// milliseconds of page faults for a 2048 x 2048 texture, all inside one frame.
void keep_large_blocks_for_reuse() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const CommandLine line = command_line_run(argc, argv); !line.start_game) return line.exit_status;
    options_load();
    keep_large_blocks_for_reuse();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    start_up();

    run_intro();
    if (!loading_screens_show()) return shut_down(0);
    if (run_login_screen() != LoginResult::LoggedIn) return shut_down(-1);
    // The "[ain]" lines' exact text is read by the end-to-end tests.
    std::printf("[ain] Login OK, user: %s\n", g->session.username);
    model_loader_init();
    if (run_character_select_screen() != CharSelectResult::Chosen) return shut_down(-1);
    std::printf("[ain] Character selected: %s\n", g->session.selected_class);

    rebind_atlas();
    if (!load_terrain() || !load_character_models()) return shut_down(0);
    std::printf("[main] OUTER LOOP start\n");
    bool playing = start_session_or_end();
    while (playing) {
        switch (play_session()) {
            case FrameLoopEnd::CloseRequested: playing = false; break;
            case FrameLoopEnd::RestartSession:
                end_session();
                playing = start_session_or_end();
                break;
            case FrameLoopEnd::ConnectionLost: playing = reconnect(); break;
        }
    }

    end_session();
    return shut_down(0);
}
