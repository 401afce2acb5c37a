#include "game_screen.h"

#include "base.h"
#include "camera.h"
#include "characters.h"
#include "chat_log.h"
#include "client.h"
#include "day_cycle.h"
#include "hud_config.h"
#include "game_update.h"
#include "input_poll.h"
#include "language.h"
#include "menu_screen.h"
#include "model_loader.h"
#include "movement.h"
#include "options.h"
#include "player.h"
#include "player_list.h"
#include "render_scale.h"
#include "screenshots.h"
#include "server_lines.h"
#include "shader_reload.h"
#include "sky.h"
#include "text_draw.h"
#include "touch_controls.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>
#include <rlgl.h>

namespace {

constexpr double LOG_INTERVAL = 1.0;
constexpr double SEND_INTERVAL = 0.1;
// How long a game without the focus in which nothing moves keeps its picture.
constexpr double STILL_PICTURE_SECONDS = 1.0;

// Survive session restarts.
double g_last_log = 0.0;
int g_frame_count = 0;

// Picture of the inset view; raylib's 3-D mode takes the aspect of its target,
// so drawing through a square texture keeps the inset picture square.
RenderTexture2D g_inset_target = {};

void clear_color_then_depth() {
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// What a frame's picture is drawn from, worked out once before drawing.
struct FrameView {
    HudLayout layout;
    float day_phase;
    Camera3D main_camera;
    Camera3D inset_camera;
};

// The camera of the view from slot `shown`; in third person it never sinks
// below the terrain behind the player.
Camera3D world_camera(const GameModel& m, int shown) {
    const PlayerState& p = m.world.players[shown].state;
    Camera3D camera = view_camera(p, m.view.third_person, options().fov);
    float ground_y;
    if (m.view.third_person && m.world.terrain_heights &&
        height_grid_surface(*m.world.terrain_heights, camera.position.x, camera.position.z, &ground_y)) {
        keep_camera_above_ground(&camera, Vector3{p.x, p.y, p.z}, ground_y);
    }
    return camera;
}

FrameView frame_view(const GameModel& m) {
    const float gui = gui_units(options().gui_scale, GetScreenHeight());
    FrameView frame = {hud_layout(m.view.width, m.view.height, m.view.scale_factor, gui), time_of_day(m.world),
                       world_camera(m, m.view.view_player), {}};
    if (m.view.inset_player != 0) frame.inset_camera = world_camera(m, m.view.inset_player);
    return frame;
}

// Terrain, characters and sky of the view from slot `shown` through
// `camera`, lit by the time of day, into `width` x `height` render pixels.
void draw_world(const GameModel& m, int shown, const Camera3D& camera, float day_phase, const OverlayResources& r,
                int width, int height) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float light = daylight_level(day_phase);
    // Characters stand in front of the ground more often than behind it: drawn
    // first, they spare the shading of the ground they hide.
    characters_draw(m.world, m.session.selected_class, camera, aspect, shown, m.view.third_person, light,
                    m.view.show_hitboxes != 0);
    if (m.world.terrain_ready) model_loader_render_terrain(camera, light, width, height);
    // Last, where the world left the picture empty.
    sky_draw(*r.sky, *r.sky_texture, camera, aspect, day_phase);
}

void ensure_inset_target(int size) {
    if (g_inset_target.id != 0 && g_inset_target.texture.width == size) return;
    if (g_inset_target.id != 0) UnloadRenderTexture(g_inset_target);
    g_inset_target = LoadRenderTexture(size, size);
}

// The inset picture in the HUD's corner, where the frame's layout puts it.
void draw_inset_view(const GameModel& m, const FrameView& frame, const OverlayResources& r) {
    const HudRect& picture = frame.layout.inset;
    const HudRect& border = frame.layout.inset_frame;
    const int size = picture.width;

    // A square of the clear colour frames the inset.
    rlDrawRenderBatchActive();
    glEnable(GL_SCISSOR_TEST);
    glScissor(border.x, border.y, border.width, border.height);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);

    ensure_inset_target(size);
    BeginTextureMode(g_inset_target);
    clear_color_then_depth();
    draw_world(m, m.view.inset_player, frame.inset_camera, frame.day_phase, r, size, size);
    EndTextureMode();

    // Render textures are stored bottom-up: a negative source height flips them.
    const float to_screen = 1.0f / static_cast<float>(m.view.scale_factor);
    Rectangle source = {0, 0, static_cast<float>(size), -static_cast<float>(size)};
    Rectangle dest = {picture.x * to_screen, (m.view.height - picture.y - picture.height) * to_screen,
                      size * to_screen, size * to_screen};
    DrawTexturePro(g_inset_target.texture, source, dest, {0, 0}, 0.0f, WHITE);
    rlDrawRenderBatchActive();
    glClear(GL_DEPTH_BUFFER_BIT);
}

constexpr int CHAT_LEFT = 10;

// The chat log over the typed line, bottom left above the hotbar; both are
// drawn also when the server's HUD is off, and scale with the HUD.
void draw_chat(const ViewState& view, const HudLayout& layout, double now) {
    const float to_screen = 1.0f / static_cast<float>(view.scale_factor > 0 ? view.scale_factor : 1);
    const HudRect& hotbar = layout.hotbar[0];
    const int font = std::max(10, static_cast<int>(CHAT_FONT_UNITS * layout.unit * to_screen));
    const int hotbar_top = static_cast<int>((view.height - hotbar.y - hotbar.height) * to_screen);
    const int typed_top = hotbar_top - static_cast<int>(CHAT_ABOVE_HOTBAR_UNITS * layout.unit * to_screen) - font;
    const int right = static_cast<int>(view.width * to_screen) - CHAT_LEFT;
    chat_log_draw(now, view.chat_open, CHAT_LEFT, right, typed_top, font);
    if (!view.chat_open) return;
    draw_shadowed_text(chat_typed_line_shown(view.chat_buffer, right - CHAT_LEFT, font, MeasureText).c_str(), CHAT_LEFT,
                       typed_top, font);
}

// Every game line a frame sends: what its input asked to say, and the local
// player's pose ten times a second.
void send_game_lines(const FrameRequests& requests, const WorldState& world, SessionTimers* timers, double now) {
    for (const std::string& line : requests.say) client_talk(line.c_str());
    if (now - timers->send_timer > SEND_INTERVAL) {
        const PlayerState& me = world.players[0].state;
        client_position(me.x, me.y, me.z, me.yaw, me.pitch);
        timers->send_timer = now;
    }
}

// QUILLMERE_TEST_LEAK_KB=N keeps N KiB more every second and never gives it
// back: a soak run with it shows that the soak's memory check can fail.
void leak_for_the_soak_check() {
    static const char* setting = std::getenv("QUILLMERE_TEST_LEAK_KB");
    static const long kib = setting ? std::atol(setting) : 0;
    static std::vector<std::vector<char>> kept;
    if (kib > 0) kept.emplace_back(static_cast<size_t>(kib) * 1024, 1);  // filled, so that it is resident
}

void log_frame_once_a_second(const GameModel& m, double now, const FpsCounter& fps) {
    g_frame_count++;
    if (now - g_last_log > LOG_INTERVAL) {
        std::printf("[main] frame %d, fps=%d, chunks=%d, players=%d, w=%d, h=%d\n", g_frame_count,
                    static_cast<int>(fps.fps), 0, m.world.player_count, m.view.width, m.view.height);
        g_last_log = now;
        leak_for_the_soak_check();
    }
}

// The server has stopped answering: said in the middle of the window's upper
// part until lines flow again.
constexpr Color NOTICE = {255, 190, 90, 255};
constexpr int NOTICE_FONT = 24;

void draw_silence_notice(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, tr("Sin respuesta del servidor (%d s)"), static_cast<int>(seconds));
    draw_text_centred(text, GetScreenHeight() / 4, NOTICE_FONT, NOTICE);
}

void draw_missing_terrain_notice() {
    draw_text_centred(tr("No se pudo descargar el terreno; reintentando..."), GetScreenHeight() / 4 + 40, NOTICE_FONT,
                      NOTICE);
}

void take_render_size(ViewState* view) {
    view->scale_factor = get_scale_factor();
    view->width = GetRenderWidth();
    view->height = GetRenderHeight();
    glViewport(0, 0, view->width, view->height);
}

// A frame that may draw only a centred part of the window (a shader pair on
// trial) keeps its drawing there; the rest keeps its last picture.
bool limit_to_part(const GameModel& m, float side) {
    if (side >= 1.0f) return false;
    const int width = std::max(1, static_cast<int>(static_cast<float>(m.view.width) * side));
    const int height = std::max(1, static_cast<int>(static_cast<float>(m.view.height) * side));
    rlDrawRenderBatchActive();
    glEnable(GL_SCISSOR_TEST);
    glScissor((m.view.width - width) / 2, (m.view.height - height) / 2, width, height);
    return true;
}

// The world, the HUD and the overlays, inside a frame. `part_side`: the
// share of the window's side, centred, the frame draws (1: all of it).
void draw_scene(const GameModel& m, const OverlayResources& overlays, const FpsCounter& fps, double now,
                float part_side) {
    const FrameView frame = frame_view(m);
    const float gui = gui_units(options().gui_scale, GetScreenHeight());
    const bool trial = limit_to_part(m, part_side);
    sky_set_clear_color(*overlays.sky_texture, frame.day_phase);
    clear_color_then_depth();
    draw_world(m, m.view.view_player, frame.main_camera, frame.day_phase, overlays, m.view.width, m.view.height);
    characters_draw_name_tags(m.world, frame.main_camera, m.view.view_player, m.view.show_hitboxes != 0);
    if (hud_is_enabled()) draw_hud(overlays, fps, frame.layout, m.view, m.world);
    draw_chat(m.view, frame.layout, now);
    touch_controls_draw(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
    if (m.view.show_player_list) player_list_draw(m.world, gui, m.view.player_list_page);
    // The inset clears its own border: not in a frame kept to a part.
    if (m.view.inset_player != 0 && !trial) draw_inset_view(m, frame, overlays);
    // The overlays always use the whole window, also after the inset view.
    rlDrawRenderBatchActive();
    glViewport(0, 0, m.view.width, m.view.height);
    if (m.view.show_fps) draw_fps_overlay(client_round_trip_ms());
    if (trial) {
        rlDrawRenderBatchActive();
        glDisable(GL_SCISSOR_TEST);
    }
}

}  // namespace

void restart_clocks(SessionTimers* timers, double now) {
    if (timers->clocks_restarted > 0.0 && now - timers->clocks_restarted < CLOCK_RESTART_INTERVAL) return;
    timers->send_timer = now;
    // The count starts again now and reads a second on; the figure shown
    // until then is the last one counted, not a 0 the server could hold.
    timers->fps.frames = 0;
    timers->fps.since = now;
    timers->clocks_restarted = now;
}

float frame_time_step(double previous, double now) {
    double dt = now - previous;
    if (dt > MAX_FRAME_TIME) dt = MAX_FRAME_TIME;
    if (!(dt > 0.0)) dt = 0.0;
    return static_cast<float>(dt);
}

void wrap_view_indices(GameModel* m) {
    const int count = m->world.player_count;
    if (count <= 0) return;
    m->view.view_player = (m->view.view_player % count + count) % count;
    m->view.inset_player = (m->view.inset_player % count + count) % count;
}

void world_take_terrain(WorldState* world, int slot) {
    world->terrain_ready = slot >= 0;
    world->terrain_heights = model_loader_terrain_heights();
    if (slot < 0) {
        std::printf("[T14] mesh render FALLÓ — usando voxel render (fallback)\n");
    } else {
        std::printf("[T14] mesh render ACTIVADO (terrain.glb cargado en slot %d)\n", slot);
    }
}

void game_screen_release() {
    overlays_release();
    if (g_inset_target.id != 0) UnloadRenderTexture(g_inset_target);
    g_inset_target = RenderTexture2D{};
}

namespace {

void reset_local_player(GameModel* m) {
    Player& local = m->world.players[0];
    local.id = 0;
    copy_text(local.name, m->session.username);
    const float y = ground_eye_height(m->world.terrain_heights, 0.0f, 0.0f) + BACK_ON_THE_GROUND;
    local.state = PlayerState{0.0f, y, 0.0f, 0.0f, 0.0f, local.state.time};
    m->world.player_count = 1;
}

class GameScreen : public Screen {
public:
    GameScreen(GameModel* m, const OverlayResources& overlays, GameSessions sessions)
        : m_(m), overlays_(overlays), sessions_(std::move(sessions)) {}

    ScreenChange update(FrameInput& input) override {
        if (session_begins_) begin_session();
        take_render_size(&m_->view);
        update_fps(&timers_.fps);

        const double now = GetTime();
        const float dt = frame_time_step(timers_.previous_frame_time, now);
        log_frame_once_a_second(*m_, now, timers_.fps);

        const PlayerState pose_before = m_->world.players[0].state;
        const bool input_came = !input.events.empty();
        const FrameRequests requests = game_update(input, dt, m_);
        for (const ChatNotice& n : options_take_notices()) chat_log_notice("options", now, n.format, n.detail.c_str());
        for (const ChatNotice& n : screenshots_take_notices()) chat_log_notice("F2", now, n.format, n.detail.c_str());
        bool lines_came = false;
        if (char* lines = client_recv()) {
            lines_came = true;
            if (parse_buffer(lines, &m_->world).day_clock_set) restart_clocks(&timers_, GetTime());
            std::free(lines);
        }
        silent_seconds_ = client_silence_seconds();
        take_terrain_when_it_comes();
        const PlayerState& pose = m_->world.players[0].state;
        // Without the focus, a game in which nothing came and nothing moves
        // keeps its picture; the sky's slow turn shows once a second.
        still_ = !input.focused && !input_came && !lines_came && m_->world.player_count <= 1 &&
                 pose.x == pose_before.x && pose.y == pose_before.y && pose.z == pose_before.z &&
                 pose.yaw == pose_before.yaw && pose.pitch == pose_before.pitch;
        send_game_lines(requests, m_->world, &timers_, now);

        wrap_view_indices(m_);
        for (int i = 1; i < m_->world.player_count; i++) interpolate_player(&m_->world.players[i]);
        trace_shown_players(m_->world);

        now_ = now;
        screenshot_ = requests.screenshot;
        timers_.previous_frame_time = now;
        if (requests.new_server) return next_session(sessions_.new_server);
        if (client_connection_lost()) return next_session(sessions_.connection_lost);
        // Escape opens and closes the menu: over the game, which goes on under it.
        if ((m_->view.menu_open != 0) != menu_shown_) {
            menu_shown_ = !menu_shown_;
            return menu_shown_ ? screen_push(menu_screen()) : screen_uncover();
        }
        return screen_stay();
    }

    bool picture_changed() const override { return !still_ || GetTime() - last_drawn_ >= STILL_PICTURE_SECONDS; }

    void draw(bool on_top) override {
        last_drawn_ = GetTime();
        if (on_top || menu_shown_) {
            draw_scene(*m_, overlays_, timers_.fps, now_, shader_reload_frame_side());
            if (silent_seconds_ > 0.0) draw_silence_notice(silent_seconds_);
            if (!m_->world.terrain_ready && model_loader_retrying("terrain")) draw_missing_terrain_notice();
            return;
        }
        // The world and the HUD as the last frame left them, without moving
        // anything, under a wait that dims them every frame: drawn whole.
        take_render_size(&m_->view);
        draw_scene(*m_, overlays_, timers_.fps, GetTime(), 1.0f);
    }

    // The picture of the frame in which F2 was pressed, once all of it is
    // drawn; reading it back is no time of the frame's own drawing.
    void drawn() override {
        if (std::exchange(screenshot_, false)) {
            screenshot_take();
            shader_reload_frames_resume();
        }
        if (!std::exchange(first_drawn_, true)) std::printf("[main] primer fotograma del juego\n");
    }

    bool draws_world() const override { return true; }
    int frame_rate() const override { return 0; }

    std::optional<int> closed() override { return 0; }

private:
    void begin_session() {
        session_begins_ = false;
        timers_ = SessionTimers{};
        timers_.send_timer = GetTime();
        reset_local_player(m_);
        timers_.previous_frame_time = GetTime();
        // The time before is no frame of a shader pair on probation.
        shader_reload_frames_resume();
    }

    // A terrain whose download failed is tried again while the game runs on
    // the flat ground; once it comes, the world stands on it.
    void take_terrain_when_it_comes() {
        if (m_->world.terrain_ready || !model_loader_retrying("terrain")) return;
        const int slot = model_loader_load_terrain();
        if (slot >= 0) world_take_terrain(&m_->world, slot);
    }

    // The session's screens come over the game in place of the menu, which
    // comes back after them if it is still open.
    ScreenChange next_session(const std::function<ScreenChange()>& screens) {
        session_begins_ = true;
        menu_shown_ = false;
        return screens();
    }

    GameModel* m_;
    const OverlayResources& overlays_;
    GameSessions sessions_;
    SessionTimers timers_ = {};
    bool session_begins_ = true;
    double now_ = 0.0;
    bool menu_shown_ = false;
    double silent_seconds_ = 0.0;
    bool still_ = false;
    double last_drawn_ = 0.0;
    bool first_drawn_ = false;
    bool screenshot_ = false;
};

}  // namespace

std::unique_ptr<Screen> game_screen(GameModel* m, const OverlayResources& overlays, GameSessions sessions) {
    return std::make_unique<GameScreen>(m, overlays, std::move(sessions));
}
