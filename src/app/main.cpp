// Start-up and shutdown of the Quillmere Online client.
#include "audio.h"
#include "base.h"
#include "client.h"
#include "command_line.h"
#include "cursor.h"
#include "data_files.h"
#include "hud.h"
#include "hud_config.h"
#include "frame_loop.h"
#include "game_screen.h"
#include "input_poll.h"
#include "journey.h"
#include "language.h"
#include "loading_screen.h"
#include "model_loader.h"
#include "options.h"
#include "own_gl_pass.h"
#include "screenshots.h"
#include "png_images.h"
#include "shader_reload.h"
#include "shaders.h"
#include "sky.h"
#include "texture_reload.h"
#include "touch_controls.h"
#include "window_mode.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <malloc.h>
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
    const char* value = setting(name, nullptr);
    if (!value) return fallback;
    char* end = nullptr;
    long port = std::strtol(value, &end, 10);
    if (*end != '\0' || port <= 0 || port > 65535) {
        std::fprintf(stderr, "[main] %s=%s is not a port, using %d\n", name, value, fallback);
        return fallback;
    }
    return static_cast<int>(port);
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
    // Where vertical sync does not take (under Xvfb), the frame loop paces the frames.
    SetWindowState(FLAG_VSYNC_HINT);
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

const OverlayResources& overlays() {
    static const OverlayResources resources = {&g_programs[SHADER_BLOCK], &g_programs[SHADER_UI], &g_texture_id,
                                               &g_programs[SHADER_SKY], &g_sky_id};
    return resources;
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

// Started top to bottom, stopped bottom to top: a poller before what it holds
// the address of (texture names, shader records), the GL objects before the
// window, the transfer library last.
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
    {"screenshots", screenshots_start, screenshots_stop},  // the pictures still waiting are written
    {"loading screens", [] { loading_screens_init(); }, loading_screens_stop},
    {"models", nullptr, model_loader_unload_all},  // loaded after the login
    {"game", nullptr, game_screen_release},
    {"game server session", nullptr, journey_end_session},  // started on the way into the game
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
// new size) stay in the heap for the next: fresh kernel pages cost the
// software renderer tens of ms of page faults for a 2048 x 2048 texture, in
// one frame.
void keep_large_blocks_for_reuse() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const CommandLine line = command_line_run(argc, argv); !line.start_game) return line.exit_status;
    options_load();
    language_init(locale_folder());
    language_apply(options().language);
    keep_large_blocks_for_reuse();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    start_up();
    return shut_down(frame_loop_run(journey_begin(overlays(), &g_texture_id)));
}
