/*
 * Runs the class selection screen: a fixed table of five classes, pure step, turn, wrap and layout
 * functions driven by inputs, and a Screen subclass that ties them to raylib. Each update turns
 * the preview by the elapsed time and turns the frame's events into steps. It applies the steps to
 * CharSelectState and asks for the model of every newly selected class, and it polls a downloading
 * model again each frame. Drawing reads the same state and places the description beside or below
 * the figure according to its projected bounds. Confirming stores the class and, for a logged-in
 * session with a token, posts it on a background task behind a wait screen before handing over to
 * the next screen.
 */
#include "char_select.h"

#include "background.h"
#include "base.h"
#include "camera.h"
#include "content.h"
#include "cursor.h"
#include "input_poll.h"
#include "language.h"
#include "last_class.h"
#include "model_loader.h"
#include "text_draw.h"
#include "wait_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

// Names go to the account service and are also matched by class_index through strcmp, so renaming
// an entry makes a remembered old name fall back to index 0.
const CharacterClass CLASSES[CLASS_COUNT] = {
    {N_("Guerrero"), "remy_full", N_("Equilibrio entre fuerza y defensa. Combate cuerpo a cuerpo."),
     {180, 60, 60, 255}},
    {N_("Mago"), "kachujin_full", N_("Hechizos arcanos y daño a distancia. Baja defensa física."),
     {80, 80, 200, 255}},
    {N_("Arquero"), "remy_full", N_("Ataques a distancia con arco. Alta movilidad, baja defensa."), {80, 180, 80, 255}},
    {N_("Picaro"), "kachujin_full", N_("Sigilo y daño crítico. Frágil en combate directo."), {180, 180, 80, 255}},
    {N_("Clerigo"), "remy_full", N_("Sanación y apoyo. Esencial en grupo."), {200, 200, 200, 255}},
};

namespace {

constexpr Color BACKGROUND = {25, 25, 35, 255};
constexpr Color DESCRIPTION_COLOR = {180, 180, 200, 255};
constexpr Color USER_COLOR = {150, 150, 170, 255};
constexpr Color DOT_COLOR = {80, 80, 80, 255};
constexpr int DESCRIPTION_FONT = 18;
constexpr float DESCRIPTION_GAP = 24.0f;
constexpr float MIN_DESCRIPTION_WIDTH = 140.0f;

// Both drawing and char_select_step build these rectangles from the current screen size, so the
// lit button is the one a click hits; for h 720 the arrows span y 330 to 390.
Rectangle left_arrow(int h) { return {50, static_cast<float>(h / 2 - 30), 60, 60}; }
Rectangle right_arrow(int w, int h) { return {static_cast<float>(w - 110), static_cast<float>(h / 2 - 30), 60, 60}; }
Rectangle play_button(int w, int h) {
    return {static_cast<float>(w / 2 - 100), static_cast<float>(h - 100), 200, 60};
}

// A button in `idle`, or `lit` under the mouse, with its caption at (x, y).
void draw_button(Rectangle r, Color idle, Color lit, const char* caption, int x, int y, Vector2 mouse) {
    // Hover uses the same CheckCollisionPointRec as the clicks in char_select_step.
    DrawRectangleRec(r, CheckCollisionPointRec(mouse, r) ? lit : idle);
    DrawRectangleLinesEx(r, 2, GREEN);
    DrawText(caption, x, y, 28, RAYWHITE);
}

// What the preview shows: the model, or how far its download has come.
struct Preview {
    const char* key;
    int slot;  // MODEL_DOWNLOADING while it downloads
};

// The download's line stands where the figure will.
int download_top(int h) { return h / 2 - 40; }

// The figure drawn is CLASSES[s.index]'s model, and update keeps preview.key equal to it; the
// figure stands at the origin, turned by s.angle.
void draw_preview(const CharSelectState& s, const Preview& preview, int h) {
    if (preview.slot == MODEL_DOWNLOADING) {
        const BackgroundProgress progress = model_loader_progress(preview.key);
        wait_indicator_draw(wait_download_text(preview.key, progress), progress, download_top(h));
        return;
    }
    BeginMode3D(char_select_preview_camera());
    model_loader_render_player(CLASSES[s.index].model_key, 0.0f, 0.0f, 0.0f, s.angle, 1.0f);
    EndMode3D();
}

// The screen as it stands, with the buttons under `mouse` lit.
void draw_frame(const SessionState& session, const CharSelectState& s, const Preview& preview, Vector2 mouse) {
    const int w = GetScreenWidth();
    const int h = GetScreenHeight();
    const CharacterClass& c = CLASSES[s.index];
    ClearBackground(BACKGROUND);
    draw_text_centred(tr("Selecciona tu personaje"), 30, 32, RAYWHITE);
    draw_text_centred(tr(c.name), 80, 28, c.color);

    draw_preview(s, preview, h);

    BoundingBox bounds = {{-0.6f, 0.0f, -0.6f}, {0.6f, 1.9f, 0.6f}};  // a model loaded without bounds
    model_loader_bounds(c.model_key, &bounds);
    const bool downloading = preview.slot == MODEL_DOWNLOADING;
    // Passing no bounds while the model downloads puts the description below the progress line
    // rather than beside a figure not yet shown.
    char_select_draw_description(char_select_layout(w, h, tr(c.description), downloading ? nullptr : &bounds));
    draw_button(left_arrow(h), Color{40, 50, 40, 255}, Color{60, 80, 60, 255}, "<", 72, h / 2 - 15, mouse);
    draw_button(right_arrow(w, h), Color{40, 50, 40, 255}, Color{60, 80, 60, 255}, ">", w - 88, h / 2 - 15, mouse);
    for (int i = 0; i < CLASS_COUNT; i++) {
        const bool selected = i == s.index;
        // The dots are 30 px apart starting 60 left of centre: for w 1280 the five sit at x 580,
        // 610, 640, 670 and 700.
        DrawCircle(w / 2 - 60 + 30 * i, h - 150, selected ? 8.0f : 5.0f, selected ? c.color : DOT_COLOR);
    }
    const Rectangle play = play_button(w, h);
    const char* caption = tr("Jugar");
    // The caption is centred inside the 200-wide play button by subtracting its measured width.
    draw_button(play, Color{40, 100, 40, 255}, Color{60, 140, 60, 255}, caption,
                static_cast<int>(play.x) + (200 - MeasureText(caption, 28)) / 2, static_cast<int>(play.y) + 16, mouse);
    if (session.username[0] != '\0') {
        char user[128];
        std::snprintf(user, sizeof user, tr("Usuario: %s"), session.username);
        DrawText(user, 20, h - 30, 16, USER_COLOR);
    }
}

}  // namespace

// Only arrow keys, either Enter, Escape and presses of button 0 make steps; any other event is
// dropped. A click takes the press position recorded in the event, not the pointer at the end of
// the frame.
std::vector<CharSelectInput> char_select_inputs_of(const FrameInput& input, Vector2 pointer) {
    std::vector<CharSelectInput> steps;
    for (const InputEvent& e : input.events) {
        CharSelectInput in = {.mouse_x = pointer.x, .mouse_y = pointer.y};
        if (e.kind == InputKind::KeyPress) {
            in.left = e.code == KEY_LEFT;
            in.right = e.code == KEY_RIGHT;
            in.enter = e.code == KEY_ENTER || e.code == KEY_KP_ENTER;
            in.escape = e.code == KEY_ESCAPE;
            if (!(in.left || in.right || in.enter || in.escape)) continue;
        } else if (e.kind == InputKind::ButtonPress && e.code == 0) {
            in.click = true;
            in.mouse_x = e.x;
            in.mouse_y = e.y;
        } else {
            continue;
        }
        steps.push_back(in);
    }
    if (steps.empty()) steps.push_back(CharSelectInput{.mouse_x = pointer.x, .mouse_y = pointer.y});
    return steps;
}

// Turns apply before ending, so left and Enter in one step choose the new class. Left and right
// together append two loads and leave the index where it started.
std::vector<int> char_select_step(CharSelectState* s, const CharSelectInput& in, int w, int h) {
    std::vector<int> model_loads;
    const auto turn = [&](int by) {
        // Adding CLASS_COUNT keeps the modulo's operand non-negative: index 0 turned by -1 gives
        // (0 + 5 - 1) % 5 = 4.
        s->index = (s->index + CLASS_COUNT + by) % CLASS_COUNT;
        model_loads.push_back(s->index);
    };
    const auto end = [s](CharSelectResult result) {
        s->result = result;
        s->done = true;
    };
    if (in.left) turn(-1);
    if (in.right) turn(1);
    if (in.enter) end(CharSelectResult::Chosen);
    // When both Enter and Escape are set, this assignment runs last, so the result is Cancelled.
    if (in.escape) end(CharSelectResult::Cancelled);
    if (in.click) {
        // Clicks and hover share raylib's hit test: left and top edges in, right and bottom edges out.
        const Vector2 point = {in.mouse_x, in.mouse_y};
        // The else-if chain lets one click act on at most one button, checked in the order left,
        // right, play.
        if (CheckCollisionPointRec(point, left_arrow(h))) {
            turn(-1);
        } else if (CheckCollisionPointRec(point, right_arrow(w, h))) {
            turn(1);
        } else if (CheckCollisionPointRec(point, play_button(w, h))) {
            end(CharSelectResult::Chosen);
        }
    }
    return model_loads;
}

void char_select_turn(CharSelectState* s, double seconds) {
    constexpr double DEGREES_A_SECOND = 30.0;
    // fmod keeps a growing angle below 360: 350 degrees plus half a second (15 degrees) gives 5.
    s->angle = static_cast<float>(std::fmod(s->angle + DEGREES_A_SECOND * seconds, 360.0));
}

// Greedy: a word joins the current line if the joined text fits; otherwise the line is flushed and
// the word starts a new one. Runs of spaces collapse to one, and leading and trailing spaces
// vanish.
std::vector<std::string> char_select_wrap(const char* description, int max_width,
                                          const std::function<int(const std::string&)>& width_of) {
    std::vector<std::string> lines;
    std::string line;
    const auto fits = [&](const std::string& text) { return width_of(text) <= max_width; };
    for (const char* p = description; *p;) {
        while (*p == ' ') p++;
        const char* end = p;
        while (*end && *end != ' ') end++;
        // Reached only when the spaces skipped above ran up to the terminator.
        if (end == p) break;
        std::string word(p, end);
        p = end;
        const std::string joined = line.empty() ? word : line + " " + word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.empty()) lines.push_back(std::exchange(line, ""));
        // A word wider than a whole line is cut where it no longer fits.
        while (!fits(word) && word.size() > 1) {
            // The search runs downward from one byte short of the word, so the first prefix that
            // fits is the longest. It stops at 1, so a single byte wider than max_width still goes
            // out on its own, and the loop ends once one byte is left.
            size_t cut = word.size() - 1;
            while (cut > 1 && !fits(word.substr(0, cut))) cut--;
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        // The rest of a cut word opens the next line, so following words may still join it.
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

Camera3D char_select_preview_camera() {
    // The camera sits 4 units in front at height 1, looking level at the figure's middle with a
    // 45-degree field of view.
    return perspective_camera(Vector3{0.0f, 1.0f, 4.0f}, Vector3{0.0f, 1.0f, 0.0f}, 45.0f);
}

CharSelectLayout char_select_layout(int w, int h, const char* description, const BoundingBox* model) {
    CharSelectLayout l = {};
    l.font = DESCRIPTION_FONT;
    // 18 + 18 / 3 gives 24 pixels from one line's top to the next.
    l.line_height = DESCRIPTION_FONT + DESCRIPTION_FONT / 3;
    const auto width_of = [&l](const std::string& text) { return MeasureText(text.c_str(), l.font); };
    const float full_width = static_cast<float>(w) - 2.0f * DESCRIPTION_GAP;
    // Wraps to the full width less a gap on each side, stacked from `top`, and returns the filled
    // layout by value.
    const auto below = [&](float top) {
        l.lines = char_select_wrap(description, static_cast<int>(full_width), width_of);
        l.description = {DESCRIPTION_GAP, top, full_width, static_cast<float>(l.lines.size() * l.line_height)};
        return l;
    };
    // With no bounds the lines start half a gap below the wait indicator drawn at download_top.
    if (!model) return below(static_cast<float>(download_top(h) + wait_indicator_height()) + DESCRIPTION_GAP / 2);
    const BoundingBox& bounds = *model;
    // The figure turns: it keeps within the circle its farthest corner sweeps.
    const float radius = std::max({std::hypot(bounds.min.x, bounds.min.z), std::hypot(bounds.max.x, bounds.max.z),
                                   std::hypot(bounds.min.x, bounds.max.z), std::hypot(bounds.max.x, bounds.min.z)});
    const Camera3D camera = char_select_preview_camera();
    float right = 0.0f, bottom = 0.0f;
    // The eight corners of a square prism of half-side `radius` over the full height are
    // projected; the largest x and y give the figure's right and bottom edges on screen.
    for (int c = 0; c < 8; c++) {
        const Vector3 corner = {c & 1 ? radius : -radius, c & 2 ? bounds.max.y : bounds.min.y, c & 4 ? radius : -radius};
        const Vector2 at = GetWorldToScreenEx(corner, camera, w, h);
        right = std::max(right, at.x);
        bottom = std::max(bottom, at.y);
    }
    // Beside the figure, between it and the right arrow, when that leaves room
    // for a few words a line; else below it, above the class dots.
    const float side_left = right + DESCRIPTION_GAP;
    // For w 1280 the right arrow starts at 1170, so the width is 1122 - right: a figure ending at
    // x 800 leaves 322, enough to stand beside it.
    const float side_width = right_arrow(w, h).x - DESCRIPTION_GAP - side_left;
    if (side_width < MIN_DESCRIPTION_WIDTH) return below(bottom + DESCRIPTION_GAP / 2);
    l.lines = char_select_wrap(description, static_cast<int>(side_width), width_of);
    const float height = static_cast<float>(l.lines.size() * l.line_height);
    // Centred vertically on the screen's middle, level with the figure and the arrows.
    l.description = {side_left, h / 2.0f - height / 2.0f, side_width, height};
    return l;
}

void char_select_draw_description(const CharSelectLayout& l) {
    // Each line is drawn at the box's left edge, one line_height below the last.
    int y = static_cast<int>(l.description.y);
    for (const std::string& line : l.lines) {
        DrawText(line.c_str(), static_cast<int>(l.description.x), y, l.font, DESCRIPTION_COLOR);
        y += l.line_height;
    }
}

namespace {

// Stores the chosen class in `session`; true when it is to be reported to the
// account service.
bool store_class(SessionState* session, const CharacterClass& chosen) {
    std::printf("[char_select] clase elegida: %s (model=%s)\n", chosen.name, chosen.model_key);
    // The name is remembered per username, so the next time this screen opens for that user it
    // starts on this class.
    copy_text(session->selected_class, chosen.name);
    last_class_keep(session->username, chosen.name);
    // True only for a logged-in session with a non-empty token; otherwise nothing is posted.
    return session->logged_in && session->session_token[0] != '\0';
}

// The "/set-class" request for the stored class, to run on any thread.
std::function<bool()> set_class_request(const SessionState& session) {
    // The form body is built now and captured by value, so the request reads none of `session`
    // when it runs on another thread.
    const std::string url = std::string(content_base_url()) + "/set-class";
    const std::string body = "username=" + form_encode(session.username) +
                             "&token=" + form_encode(session.session_token) +
                             "&class=" + form_encode(session.selected_class);
    return [url, body] {
        HttpBuffer answer;
        // Only ok() matters; the answer buffer is freed either way.
        const bool ok = content_fetch(url.c_str(), body.c_str(), SET_CLASS_TRANSFER, &answer, false).ok();
        http_buffer_free(&answer);
        return ok;
    };
}

void report_set_class(bool ok) { std::printf("[char_select] /set-class POST: %s\n", ok ? "OK" : "FAIL"); }

// The status passed to screen_quit and returned by closed for Escape or a close request.
constexpr int ABANDONED = -1;

class CharSelectScreen : public Screen {
public:
    CharSelectScreen(SessionState* session, ScreenNext chosen) : session_(session), chosen_(std::move(chosen)) {
        std::printf("[char_select] starting\n");
        // The arrows and "Jugar" are made for the mouse: free the pointer while
        // the screen runs and capture it again for the game.
        compat_release_cursor();
        // The class chosen the time before comes first: Enter plays it.
        state_.index = class_index(last_class_of(session->username).c_str());
        const char* key = CLASSES[state_.index].model_key;
        // The slot may be MODEL_DOWNLOADING; update polls it again until the model is there.
        preview_ = {key, model_loader_load_player_model(key)};
    }

    ScreenChange update(FrameInput& input) override {
        pointer_ = input.pointer;
        const double now = GetTime();
        // The turn uses the real elapsed time, measured from construction on the first frame, so
        // its speed does not depend on the frame rate.
        char_select_turn(&state_, now - last_update_);
        last_update_ = now;
        // Pad buttons are mapped to menu keys before the events become steps, so they steer the
        // screen like the keyboard.
        input_pad_as_menu_keys(&input);
        for (const CharSelectInput& in : char_select_inputs_of(input, input.pointer)) {
            for (int index : char_select_step(&state_, in, GetScreenWidth(), GetScreenHeight())) {
                // Each selection change replaces the preview in order, so the last change of the
                // frame wins.
                preview_ = {CLASSES[index].model_key, model_loader_load_player_model(CLASSES[index].model_key)};
            }
            // Once a step ends the screen, later events of the same frame are ignored.
            if (state_.done) break;
        }
        if (preview_.slot == MODEL_DOWNLOADING) preview_.slot = model_loader_load_player_model(preview_.key);
        if (!state_.done) return screen_stay();
        // Cancelled quits the client with ABANDONED.
        if (state_.result != CharSelectResult::Chosen) return screen_quit(leave(ABANDONED));
        return confirm();
    }

    void draw(bool) override { draw_frame(*session_, state_, preview_, pointer_); }

    std::optional<int> closed() override { return leave(ABANDONED); }

private:
    // Reports the class on a background task while the screen stays, dimmed.
    ScreenChange confirm() {
        // With nothing to post, the next screen follows at once.
        if (!store_class(session_, CLASSES[state_.index])) return chosen();
        // If the task cannot start, the failure is reported and the screen moves on without
        // waiting.
        if (!post_.start(set_class_request(*session_))) {
            report_set_class(false);
            return chosen();
        }
        WaitView view;
        view.text = [] { return std::string(tr("Guardando la clase...")); };
        view.over_screen = true;
        // The wait screen dims this one until post_ is ready, then reports the task's result and
        // hands over to the next screen.
        return screen_push(wait_screen([this] { return post_.ready(); }, std::move(view), [this](WaitEnd) {
            report_set_class(post_.take());
            return chosen();
        }));
    }

    ScreenChange chosen() {
        leave(0);
        return chosen_();
    }

    // Each way out of this screen calls this, so the cursor captured for the game is restored
    // whatever the result.
    int leave(int result) {
        compat_capture_cursor();
        std::printf("[char_select] exiting with result=%d\n", result);
        return result;
    }

    SessionState* session_;
    ScreenNext chosen_;
    Preview preview_ = {};
    CharSelectState state_ = {};
    Vector2 pointer_ = {};
    double last_update_ = GetTime();
    Task<bool> post_;
};

}  // namespace

// Does the same as confirm but makes the request on the calling thread and blocks until it
// finishes.
void char_select_confirm(SessionState* session, const CharacterClass& chosen) {
    if (store_class(session, chosen)) report_set_class(set_class_request(*session)());
}

// A linear strcmp search; an unknown or empty name gives index 0.
int class_index(const char* class_name) {
    for (int i = 0; i < CLASS_COUNT; i++) {
        if (std::strcmp(CLASSES[i].name, class_name) == 0) return i;
    }
    return 0;
}

const char* char_select_model_key(const char* class_name) { return CLASSES[class_index(class_name)].model_key; }

std::unique_ptr<Screen> char_select_screen(SessionState* session, ScreenNext chosen) {
    return std::make_unique<CharSelectScreen>(session, std::move(chosen));
}
