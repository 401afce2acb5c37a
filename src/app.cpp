/*
 * Runs the client's frame loop over the shared GameModel. Each frame it polls input and window
 * size, steps movement, handles server lines and sends the position, glides the remote players,
 * and then draws. The drawing order is the main view, the HUD, the optional inset view and the
 * overlays, followed by polls for reloads, loading screens and audio. g->width and g->height
 * normally hold the render size. draw_inset_view briefly sets them to the inset's size, and the
 * loop restores them before the overlays. The loop returns when the window should close or a
 * session restart is asked for, and app_release frees the inset's render target.
 */
#include "app.h"

#include "audio.h"
#include "client.h"
#include "commands.h"
#include "buffers.h"
#include "day_cycle.h"
#include "hud_config.h"
#include "input.h"
#include "input_poll.h"
#include "item.h"
#include "loading_screen.h"
#include "matrix.h"
#include "model_loader.h"
#include "player.h"
#include "raylib_compat.h"
#include "shader_reload.h"
#include "textures.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <rlgl.h>
#include <unistd.h>

GameModel model;
GameModel* const g = &model;

// _exit skips atexit handlers and stdio cleanup, so both streams are flushed first or buffered
// logs would be lost.
void fatal_exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void fatal_perror(const char* step) {
    std::perror(step);
    fatal_exit(1);
}

namespace {

constexpr double LOG_INTERVAL = 1.0;
// The position goes to the server at most once every 0.1 s.
constexpr double SEND_INTERVAL = 0.1;
constexpr float THIRD_PERSON_DISTANCE = 5.0f;
constexpr float THIRD_PERSON_LIFT = 2.0f;
constexpr float FIELD_OF_VIEW = 60.0f;
// Inset sizes are in screen pixels and are multiplied by the scale factor wherever render pixels
// are needed.
constexpr int INSET_SIZE = 256;
constexpr int INSET_MARGIN = 32;
constexpr int INSET_BORDER = 3;

// Survive session restarts.
double last_log = 0.0;
// Counts frames since the program started, across sessions.
int frame_count = 0;

// Picture of the inset view; raylib's 3-D mode takes the aspect of its target,
// so drawing through a square texture keeps the inset picture square.
RenderTexture2D g_inset_target = {};

void clear_color_then_depth() {
    glClear(GL_COLOR_BUFFER_BIT);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// The player's position is its eye, while a character model stands on its
// origin: the feet are drawn an eye height lower.
constexpr float EYE_HEIGHT = 1.6f;
// model_loader_render_player takes degrees, while yaw is kept in radians.
constexpr float DEGREES_PER_RADIAN = 180.0f / 3.14159f;

const char* character_model_key() {
    const char* cls = g->selected_class;
    // Any class name containing "Mago" or "mago" uses the kachujin_full model; every other class
    // uses remy_full.
    return std::strstr(cls, "Mago") || std::strstr(cls, "mago") ? "kachujin_full" : "remy_full";
}

// Terrain and, in third person, the character of `shown`, seen from its own camera.
void draw_world(const PlayerState& shown) {
    const Camera3D camera = view_camera(shown, g->third_person);
    if (g->terrain_ready) {
        model_loader_render_terrain(camera.position.x, camera.position.y, camera.position.z, camera.target.x,
                                    camera.target.y, camera.target.z);
    }
    // In first person the camera sits at the eye, inside the character, so the character is drawn
    // only in third person.
    if (g->third_person) {
        BeginMode3D(camera);
        model_loader_render_player(character_model_key(), shown.x, shown.y - EYE_HEIGHT, shown.z,
                                   shown.yaw * DEGREES_PER_RADIAN);
        EndMode3D();
    }
}

void draw_main_view() { draw_world(g->players[g->view_player].state); }

void ensure_inset_target(int size) {
    // The target is reused while its size matches and is rebuilt when the scale factor changes the
    // inset's size.
    if (g_inset_target.id != 0 && g_inset_target.texture.width == size) return;
    if (g_inset_target.id != 0) UnloadRenderTexture(g_inset_target);
    g_inset_target = LoadRenderTexture(size, size);
}

void draw_inset_view() {
    const int s = g->scale_factor;
    const int full_width = g->width;
    const int full_height = g->height;
    const int size = INSET_SIZE * s;

    // A square of the clear colour frames the inset.
    rlDrawRenderBatchActive();
    glEnable(GL_SCISSOR_TEST);
    // GL's origin is bottom-left. At scale 1 on a 1024-wide window, this clears a 262-pixel square
    // at x 733, y 29: a 3-pixel border around the inset, which sits 32 pixels from the right and
    // bottom edges.
    glScissor(full_width - (INSET_SIZE + INSET_MARGIN + INSET_BORDER) * s, (INSET_MARGIN - INSET_BORDER) * s,
              (INSET_SIZE + 2 * INSET_BORDER) * s, (INSET_SIZE + 2 * INSET_BORDER) * s);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);

    // Code that reads g->width and g->height then draws for the square target. The frame loop
    // restores the full size afterwards.
    g->width = size;
    g->height = size;
    ensure_inset_target(size);
    BeginTextureMode(g_inset_target);
    clear_color_then_depth();
    draw_world(g->players[g->inset_player].state);
    EndTextureMode();

    // Render textures are stored bottom-up: a negative source height flips them.
    const float to_screen = 1.0f / static_cast<float>(s);
    Rectangle source = {0, 0, static_cast<float>(size), -static_cast<float>(size)};
    // Destination is in screen coordinates with a top-left origin. For example, at scale 2 on a
    // 2048×1536 render, the inset's corner lands at (736, 480).
    Rectangle dest = {(full_width - (INSET_SIZE + INSET_MARGIN) * s) * to_screen,
                      (full_height - (INSET_SIZE + INSET_MARGIN) * s) * to_screen, static_cast<float>(INSET_SIZE),
                      static_cast<float>(INSET_SIZE)};
    DrawTexturePro(g_inset_target.texture, source, dest, {0, 0}, 0.0f, WHITE);
    rlDrawRenderBatchActive();
    // The inset's depth is cleared after the flush so it cannot hide the overlays drawn later.
    glClear(GL_DEPTH_BUFFER_BIT);
}

void draw_fps_overlay() {
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %d", GetFPS());
    DrawText(text, 10, 10, 20, Color{0, 228, 48, 255});
    DrawText(text, 11, 11, 20, Color{0, 80, 0, 255});
}

void draw_menu_overlay() {
    const int sw = GetScreenWidth();
    const int sh = GetScreenHeight();
    // A translucent black layer over the whole screen dims the scene behind the menu text.
    DrawRectangle(0, 0, sw, sh, Color{0, 0, 0, 180});
    draw_text_centred("MENU", sh / 3, 60, Color{245, 245, 245, 255});
    draw_text_centred("ESC: Cerrar menu", sh / 2, 24, Color{102, 191, 255, 255});
    draw_text_centred("F2: Screenshot  F3: FPS  F4: Hitboxes  F5: Camara", sh / 2 + 40, 18, Color{180, 180, 200, 255});
}

// --- HUD ---------------------------------------------------------------------

constexpr float BACKPACK_COLUMN_STEP = 0.11f;
constexpr float BACKPACK_ROW_STEP = 0.11f * 1.6f;
constexpr float BACKPACK_TOP = 0.35f;
constexpr float ITEM_ICON_SIZE = 0.5f;
constexpr float HOTBAR_ROW = -0.88f;
constexpr float BAR_BACKGROUND[4] = {0.1f, 0.1f, 0.1f, 0.85f};
constexpr Color HUD_TEXT_COLOR = {245, 245, 245, 255};
constexpr Color HUD_SHADOW = {0, 0, 0, 200};

// Sets the block shader, the texture atlas on unit 0 and depth testing once for a run of icons;
// draw_item_icon then only sets each icon's matrix.
void begin_item_icons(const OverlayResources& r) {
    const ShaderAttribs& block = *r.block;
    glUseProgram(block.program);
    glUniform3f(block.camera, 0.0f, 0.0f, 5.0f);
    glUniform1i(block.sampler, 0);
    glUniform1f(block.timer, time_of_day());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, *r.atlas);
    glEnable(GL_DEPTH_TEST);
}

void draw_item_icon(const ShaderAttribs& block, int item, float ox, float oy) {
    float matrix[16];
    set_matrix_item_at(matrix, g->width, g->height, g->scale_factor, ox, oy);
    glUniformMatrix4fv(block.matrix, 1, GL_FALSE, matrix);
    if (is_plant(item)) {
        // Plants and cubes have different geometry. A vertex buffer is made and deleted for every
        // icon drawn.
        GLuint buffer = gen_plant_buffer(0.0f, 0.0f, 0.0f, ITEM_ICON_SIZE, item);
        draw_plant(&block, buffer);
        del_buffer(buffer);
    } else {
        GLuint buffer = gen_cube_buffer(0.0f, 0.0f, 0.0f, ITEM_ICON_SIZE, item);
        draw_cube(&block, buffer);
        del_buffer(buffer);
    }
}

// Nine columns centred on zero, 0.11 apart in clip space. Slot 13 is column 4, row 1, at (0,
// 0.174).
float backpack_x(int j) { return static_cast<float>(j % 9 - 4) * BACKPACK_COLUMN_STEP; }
float backpack_y(int j) { return BACKPACK_TOP - static_cast<float>(j / 9) * BACKPACK_ROW_STEP; }
// Hotbar slot 4 sits at the centre, x = 0.
float hotbar_x(int slot) { return static_cast<float>(slot - 4) * BACKPACK_COLUMN_STEP; }

void draw_backpack(const OverlayResources& r) {
    begin_item_icons(r);
    // Backpack slots follow the hotbar slots in the inventory, and empty slots are skipped.
    for (int j = 0; j < INVENTORY_SIZE - HOTBAR_SIZE; j++) {
        const InventorySlot& slot = g->inventory[HOTBAR_SIZE + j];
        if (slot.count <= 0) continue;
        draw_item_icon(*r.block, slot.item, backpack_x(j), backpack_y(j));
    }
}

void draw_hotbar_icons(const OverlayResources& r) {
    begin_item_icons(r);
    for (int i = 0; i < HOTBAR_SIZE; i++) {
        const InventorySlot& slot = g->inventory[i];
        if (slot.count > 0) draw_item_icon(*r.block, slot.item, hotbar_x(i), HOTBAR_ROW);
    }
}

void draw_ui_rectangle(const ShaderAttribs& ui, float left, float bottom, float right, float top) {
    // Two triangles cover the rectangle, both sharing the bottom-left and top-right corners.
    const GLfloat vertices[12] = {left, bottom, right, bottom, right, top, left, bottom, right, top, left, top};
    GLuint buffer = gen_buffer(sizeof vertices, vertices);
    glEnableVertexAttribArray(static_cast<GLuint>(ui.position));
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(static_cast<GLuint>(ui.position), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableVertexAttribArray(static_cast<GLuint>(ui.position));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    del_buffer(buffer);
}

void draw_bar(const ShaderAttribs& ui, const HudElement& e) {
    // x and y are fractions of the render size, while width and height are render pixels. With x =
    // 0.2 and width 20 on a 1024-wide render, the bar spans 194.8 to 214.8.
    const float cx = g->width * e.x;
    const float cy = g->height * e.y;
    const float left = cx - e.width / 2, right = cx + e.width / 2;
    const float bottom = cy - e.height / 2, top = cy + e.height / 2;
    // The value is clamped to [0, 1]. A value of 0.5 on a 20-pixel bar colours its left 10 pixels
    // over the background.
    const float fill = e.value < 0.0f ? 0.0f : e.value > 1.0f ? 1.0f : e.value;
    float matrix[16];
    set_matrix_2d(matrix, g->width, g->height);
    glUseProgram(ui.program);
    glUniformMatrix4fv(ui.matrix, 1, GL_FALSE, matrix);
    glUniform4f(ui.aux1, BAR_BACKGROUND[0], BAR_BACKGROUND[1], BAR_BACKGROUND[2], BAR_BACKGROUND[3]);
    draw_ui_rectangle(ui, left, bottom, right, top);
    glUniform4f(ui.aux1, e.color[0], e.color[1], e.color[2], 1.0f);
    draw_ui_rectangle(ui, left, bottom, left + e.width * fill, top);
}

// Render pixels (origin bottom-left) to raylib's screen coordinates (origin top-left).
Vector2 to_screen(float render_x, float render_y) {
    // A scale factor of 0 or less counts as 1.
    const float s = static_cast<float>(g->scale_factor > 0 ? g->scale_factor : 1);
    return {render_x / s, (g->height - render_y) / s};
}

void draw_shadowed_text(const char* text, int x, int y, int size) {
    DrawText(text, x + 1, y + 1, size, HUD_SHADOW);
    DrawText(text, x, y, size, HUD_TEXT_COLOR);
}

void draw_element_text(const HudElement& e) {
    char text[96];
    if (e.type == HUD_COUNTER) {
        // A counter shows its label, or its id when the label is empty, with the value cut to an
        // integer.
        std::snprintf(text, sizeof text, "%s: %d", e.label[0] ? e.label : e.id, static_cast<int>(e.value));
    } else if (e.type == HUD_TEXT) {
        std::snprintf(text, sizeof text, "%s", e.label);
    } else {
        return;
    }
    // The text is centred on the element's position.
    const Vector2 at = to_screen(g->width * e.x, g->height * e.y);
    const int size = 20;
    draw_shadowed_text(text, static_cast<int>(at.x) - MeasureText(text, size) / 2, static_cast<int>(at.y) - size / 2,
                       size);
}

// Clip-space offset to raylib screen coordinates.
Vector2 clip_to_screen(float ox, float oy) {
    // Clip space [-1, 1] becomes render pixels. On a 1024-wide render, ox = 0 maps to 512.
    return to_screen((ox + 1.0f) * 0.5f * g->width, (oy + 1.0f) * 0.5f * g->height);
}

void draw_hotbar_frames() {
    // A cell is half a column step in screen pixels. On a 1024-wide render at scale 1, that is
    // 0.11 · 0.5 · 1024 = 56.32.
    const float cell = BACKPACK_COLUMN_STEP * 0.5f * g->width / static_cast<float>(g->scale_factor);
    for (int i = 0; i < HOTBAR_SIZE; i++) {
        const Vector2 c = clip_to_screen(hotbar_x(i), HOTBAR_ROW);
        const Rectangle r = {c.x - cell / 2, c.y - cell / 2, cell, cell};
        DrawRectangleRec(r, Color{0, 0, 0, 90});
        const bool selected = i == g->hotbar_slot;
        DrawRectangleLinesEx(r, selected ? 3.0f : 1.0f, selected ? Color{255, 255, 255, 255} : Color{160, 160, 160, 200});
    }
}

void draw_slot_count(const InventorySlot& slot, float ox, float oy) {
    if (slot.count <= 0) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", slot.count);
    const Vector2 c = clip_to_screen(ox, oy);
    const float half = BACKPACK_COLUMN_STEP * 0.25f * g->width / static_cast<float>(g->scale_factor);
    // The count is right- and bottom-aligned a quarter step from the slot's centre, which puts it
    // at the cell's corner.
    draw_shadowed_text(text, static_cast<int>(c.x + half) - MeasureText(text, 16), static_cast<int>(c.y + half) - 16,
                       16);
}

void draw_hud_texts(const HudElement* elements, int n, const FpsCounter& fps) {
    // Hotbar counts are always drawn, and backpack counts only while the inventory is open.
    for (int i = 0; i < HOTBAR_SIZE; i++) draw_slot_count(g->inventory[i], hotbar_x(i), HOTBAR_ROW);
    if (g->inventory_open) {
        for (int j = 0; j < INVENTORY_SIZE - HOTBAR_SIZE; j++) {
            draw_slot_count(g->inventory[HOTBAR_SIZE + j], backpack_x(j), backpack_y(j));
        }
    }
    for (int i = 0; i < n; i++) draw_element_text(elements[i]);
    if (g->chat_open) {
        // Three extra bytes hold "> " and the terminator.
        char line[CHAT_TEXT_SIZE + 3];
        std::snprintf(line, sizeof line, "> %s", g->chat_buffer);
        draw_shadowed_text(line, 10, GetScreenHeight() - 110, 20);
    }
    char status[128];
    // The status line always describes the local player in slot 0, not the viewed one.
    hud_status_line(status, sizeof status, g->players[0].state, g->player_count, time_of_day(), fps.fps);
    draw_shadowed_text(status, GetScreenWidth() - MeasureText(status, 16) - 10, 10, 16);
}

void log_frame_once_a_second(double now, const FpsCounter& fps) {
    frame_count++;
    if (now - last_log > LOG_INTERVAL) {
        std::printf("[main] frame %d, fps=%d, chunks=%d, players=%d, w=%d, h=%d\n", frame_count,
                    static_cast<int>(fps.fps), 0, g->player_count, g->width, g->height);
        last_log = now;
    }
}

}  // namespace

void hud_status_line(char* out, size_t size, const PlayerState& me, int players, float day_phase, unsigned fps) {
    const int hour24 = static_cast<int>(day_phase * 24.0f);
    // Hours run 12, 1 … 11. A phase of 0.55 gives hour24 13, which reads as 1pm, and a phase of 0
    // gives 12am. Chunk coordinates round and then floor-divide by 32, so x = −40 lies in chunk
    // −2.
    const int hour = hour24 % 12 == 0 ? 12 : hour24 % 12;
    std::snprintf(out, size, "(%d, %d) (%.2f, %.2f, %.2f) [%d, %d, %d] %d%cm %dfps",
                  static_cast<int>(std::floor(std::round(me.x) / 32.0f)),
                  static_cast<int>(std::floor(std::round(me.z) / 32.0f)), me.x, me.y, me.z, players, 0, 0, hour,
                  hour24 < 12 ? 'a' : 'p', static_cast<int>(fps));
}

void draw_hud(const OverlayResources& r, const FpsCounter& fps) {
    HudElement elements[HUD_MAX_ELEMENTS];
    const int n = hud_get_elements(elements, HUD_MAX_ELEMENTS);
    draw_hotbar_frames();
    {
        OwnGlPass pass;
        // The world's depth is cleared so it cannot hide the icons and bars.
        glClear(GL_DEPTH_BUFFER_BIT);
        if (g->inventory_open) draw_backpack(r);
        for (int i = 0; i < n; i++) {
            if (elements[i].type == HUD_BAR) draw_bar(*r.ui, elements[i]);
        }
        draw_hotbar_icons(r);
        // Depth testing is turned off again before the raylib text drawn next.
        glDisable(GL_DEPTH_TEST);
    }
    draw_hud_texts(elements, n, fps);
}

float frame_time_step(double previous, double now) {
    double dt = now - previous;
    // The step is capped at MAX_FRAME_TIME so a long stall does not move the player far in one
    // frame. The negated test also turns a negative or NaN step into 0.
    if (dt > MAX_FRAME_TIME) dt = MAX_FRAME_TIME;
    if (!(dt > 0.0)) dt = 0.0;
    return static_cast<float>(dt);
}

void wrap_view_indices(GameModel* m) {
    if (m->player_count <= 0) return;
    // The remainder can be negative, so it is moved back into range. With 5 players, −1 becomes 4.
    m->view_player %= m->player_count;
    m->inset_player %= m->player_count;
    if (m->view_player < 0) m->view_player += m->player_count;
    if (m->inset_player < 0) m->inset_player += m->player_count;
}

Camera3D view_camera(const PlayerState& p, int third_person) {
    const float d = third_person ? THIRD_PERSON_DISTANCE : 0.0f;
    const float lift = third_person ? THIRD_PERSON_LIFT : 0.0f;
    // Yaw 0 with pitch 0 looks along +z, giving dir (0, 0, 1).
    const Vector3 dir = {std::sin(p.yaw) * std::cos(p.pitch), std::sin(p.pitch), std::cos(p.yaw) * std::cos(p.pitch)};
    Camera3D camera = {};
    // In third person the camera sits 5 units behind along the view direction and 2 above. A
    // player at (0, 50, 0) facing +z gets a camera at (0, 52, −5) aiming at (0, 50, 1).
    camera.position = {p.x - d * dir.x, p.y - d * dir.y + lift, p.z - d * dir.z};
    camera.target = {p.x + dir.x, p.y + dir.y, p.z + dir.z};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fovy = FIELD_OF_VIEW;
    camera.projection = CAMERA_PERSPECTIVE;
    return camera;
}

FrameLoopEnd app_run_frame_loop(SessionTimers* timers, const OverlayResources& overlays) {
    for (;;) {
        input_poll_events();
        g->scale_factor = get_scale_factor();
        g->width = GetRenderWidth();
        g->height = GetRenderHeight();
        glViewport(0, 0, g->width, g->height);

        // A clock reset restarts the send timer and the FPS counter from this frame.
        if (g->clock_reset) {
            g->clock_reset = 0;
            timers->send_timer = GetTime();
            timers->fps = FpsCounter{};
        }
        update_fps(&timers->fps);

        const double now = GetTime();
        const float dt = frame_time_step(timers->previous_frame_time, now);
        log_frame_once_a_second(now, timers->fps);

        handle_mouse_input();
        handle_movement(dt);

        // The received lines arrive as a malloc'ed block that is freed once parsed.
        if (char* lines = client_recv()) {
            parse_buffer(lines);
            std::free(lines);
        }
        if (now - timers->send_timer > SEND_INTERVAL) {
            const PlayerState& me = g->players[0].state;
            client_position(me.x, me.y, me.z, me.yaw, me.pitch);
            timers->send_timer = now;
        }

        // Indices are wrapped before drawing, so a change in player_count cannot leave them out of
        // range.
        wrap_view_indices(g);
        // Slot 0 is the local player, which moves by input rather than by interpolation.
        for (int i = 1; i < g->player_count; i++) interpolate_player(&g->players[i]);

        // The full size is saved because draw_inset_view overwrites g->width and g->height.
        const int full_width = g->width;
        const int full_height = g->height;
        BeginDrawing();
        clear_color_then_depth();
        draw_main_view();
        if (hud_is_enabled()) draw_hud(overlays, timers->fps);
        // An inset_player of 0 means no inset.
        if (g->inset_player != 0) draw_inset_view();
        // The overlays always use the whole window, also after the inset view.
        rlDrawRenderBatchActive();
        glViewport(0, 0, full_width, full_height);
        g->width = full_width;
        g->height = full_height;
        if (g->show_fps) draw_fps_overlay();
        if (g->menu_open) draw_menu_overlay();
        input_take_pending_screenshot();
        EndDrawing();

        texture_reload_poll();
        loading_screens_poll();
        shader_reload_poll();
        audio_poll_playback();

        if (WindowShouldClose()) return FrameLoopEnd::CloseRequested;
        if (g->restart_session) return FrameLoopEnd::RestartSession;
        // The previous frame's time is updated only when the loop goes on, so the next frame's
        // step starts from this one.
        timers->previous_frame_time = now;
    }
}

void app_release() {
    if (g_inset_target.id != 0) UnloadRenderTexture(g_inset_target);
    // Resetting to an empty target makes ensure_inset_target create a new one if the inset is
    // drawn again.
    g_inset_target = RenderTexture2D{};
}
