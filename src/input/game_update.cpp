#include "game_update.h"

#include "base.h"
#include "chat_commands.h"
#include "chat_log.h"
#include "chat_recall.h"
#include "cursor.h"
#include "game_state.h"
#include "input_poll.h"
#include "language.h"
#include "movement.h"
#include "name_completion.h"
#include "options.h"
#include "touch_controls.h"

#include <algorithm>
#include <cstring>
#include <raylib.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double MOUSE_SENSITIVITY = 0.0025;
constexpr double PAD_LOOK_SPEED = 2.5;  // radians a second, the right stick pushed all the way
constexpr double WHEEL_STEP = 0.1;

constexpr int CHAT_PAGE = CHAT_LOG_LINES - 1;  // a page keeps one line in sight
constexpr int CHAT_WHEEL_LINES = 3;

// What the game's input handlers keep between frames (render thread).
struct GameUpdateState {
    double wheel = 0.0;                // wheel motion towards the next hotbar step
    double seen_x = 0.0, seen_y = 0.0;  // cursor position seen by the previous mouse look
    int cursor_mode_seen = -1;         // cursor mode at the previous mouse look
    FrameRequests requests;            // what the handlers asked this frame
    // The key that opened the line brings its own character next, which must
    // not be typed into it.
    bool skip_character = false;
    ChatRecall recall;           // the lines sent, for Up and Down in the chat line
    NameCompletion completion;  // Tab in the chat line
};
GameUpdateState g_update;

// Capturing also takes the virtual cursor as the last position seen, so the
// view turns only by real mouse motion and never jumps on a capture.
void capture_cursor() {
    compat_capture_cursor();
    g_update.seen_x = g_compat_virtual_x;
    g_update.seen_y = g_compat_virtual_y;
}

void hotbar_next(ViewState* view) { view->hotbar_slot = (view->hotbar_slot + 1) % HOTBAR_SIZE; }
void hotbar_previous(ViewState* view) { view->hotbar_slot = (view->hotbar_slot + HOTBAR_SIZE - 1) % HOTBAR_SIZE; }

void close_line(ViewState* view) {
    view->chat_open = 0;
    chat_recall_reset(&g_update.recall);
    name_completion_reset(&g_update.completion);
    chat_log_scroll_reset();
}

void show_in_line(ViewState* view, const std::optional<std::string>& text) {
    if (text) copy_text(view->chat_buffer, text->c_str());
}

void finish_line(GameModel* m) {
    close_line(&m->view);
    if (m->view.chat_buffer[0] != '`') chat_recall_sent(&g_update.recall, m->view.chat_buffer);
    switch (m->view.chat_buffer[0]) {
    case '`':
        break;  // sign lines have nowhere to go
    case '/':
        switch (parse_command(m->view.chat_buffer, &m->session)) {
        case CommandOutcome::Chat: g_update.requests.say.push_back(m->view.chat_buffer); break;
        case CommandOutcome::NewServer: g_update.requests.new_server = true; break;
        case CommandOutcome::Done: break;
        }
        break;
    default:
        g_update.requests.say.push_back(m->view.chat_buffer);
        break;
    }
}

// Tab: the names in the order of the player list, the player's own among them.
void complete_name(GameModel* m) {
    std::vector<std::string> names;
    for (const ListedPlayer& p : player_list_entries(m->world)) names.push_back(p.name);
    show_in_line(&m->view, name_completion_tab(&g_update.completion, m->view.chat_buffer, names, CHAT_TEXT_SIZE));
}

// Keys of the open chat line beyond typing: recall, scroll-back and names.
void typing_key(GameModel* m, int key) {
    ViewState* view = &m->view;
    if (key != KEY_TAB) name_completion_reset(&g_update.completion);
    switch (key) {
    case KEY_TAB: complete_name(m); break;
    case KEY_UP: show_in_line(view, chat_recall_older(&g_update.recall, view->chat_buffer)); break;
    case KEY_DOWN: show_in_line(view, chat_recall_newer(&g_update.recall)); break;
    case KEY_PAGE_UP: chat_log_scroll(CHAT_PAGE); break;
    case KEY_PAGE_DOWN: chat_log_scroll(-CHAT_PAGE); break;
    default: break;
    }
}

// A touch that closes the backpack leaves the pointer free: a touch screen has no mouse to look with.
void toggle_backpack(ViewState* view, bool by_touch = false) {
    view->inventory_open = !view->inventory_open;
    if (view->inventory_open) {
        compat_release_cursor();
    } else if (!by_touch) {
        capture_cursor();
    }
    hotbar_next(view);
}

void open_line(ViewState* view, char first) {
    view->chat_open = 1;
    view->chat_buffer[0] = first;
    view->chat_buffer[first ? 1 : 0] = '\0';
}

void game_action(GameModel* m, Action action) {
    switch (action) {
    case Action::Chat:
    case Action::Command:
        open_line(&m->view, action == Action::Command ? '/' : '\0');
        g_update.skip_character = true;
        break;
    case Action::Fly: m->view.fly_mode = !m->view.fly_mode; break;
    case Action::Camera: m->view.third_person = !m->view.third_person; break;
    case Action::Screenshot: g_update.requests.screenshot = true; break;
    case Action::ShowFps: m->view.show_fps = !m->view.show_fps; break;
    case Action::ShowHitboxes: m->view.show_hitboxes = !m->view.show_hitboxes; break;
    case Action::Inventory: toggle_backpack(&m->view); break;
    case Action::HotbarPrevious: hotbar_previous(&m->view); break;
    case Action::NextView:
        if (m->world.player_count > 0) m->view.view_player = (m->view.view_player + 1) % m->world.player_count;
        break;
    case Action::NextInset:
        if (m->world.player_count > 0) m->view.inset_player = (m->view.inset_player + 1) % m->world.player_count;
        break;
    default: {
        const int slot = static_cast<int>(action) - static_cast<int>(Action::Hotbar1);
        if (slot >= 0 && slot < HOTBAR_SIZE) m->view.hotbar_slot = slot;
        break;
    }
    }
}

// The pad's buttons do what the keys of their actions do; the pad's own
// steps the hotbar on and opens the menu as Escape does.
void pad_press(GameModel* m, PadAction action) {
    if (action == PadAction::Menu) {
        on_key(m, KEY_ESCAPE, 0, 1, 0);
    } else if (!m->view.chat_open) {
        if (action == PadAction::HotbarNext) hotbar_next(&m->view);
        else game_action(m, pad_key_action(action));
    }
}

// What the player reads when a game controller comes or goes.
void tell_pad_changes(const FrameInput& input) {
    for (const InputEvent& e : input.events) {
        if (e.kind == InputKind::PadConnected) {
            chat_log_notice("pad", GetTime(), N_("Mando conectado: %s"), input.pad.name);
        } else if (e.kind == InputKind::PadDisconnected) {
            chat_log_notice("pad", GetTime(), N_("Mando desconectado"));
        }
    }
}

// The taps of the touch controls' buttons, as their keys.
void touch_taps(GameModel* m) {
    if (m->view.chat_open) return;
    for (int i = touch_controls_fly_pressed(); i > 0; i--) game_action(m, Action::Fly);
    for (int i = touch_controls_inventory_pressed(); i > 0; i--) toggle_backpack(&m->view, true);
    for (int i = touch_controls_next_item_pressed(); i > 0; i--) hotbar_next(&m->view);
}

// Turns the view `right` and `down` radians.
void turn_view(PlayerState* s, double right, double down) {
    s->yaw = wrap_yaw(static_cast<float>(s->yaw - right));
    s->pitch = clamp_pitch(static_cast<float>(s->pitch - down));
}

// Turns the view as the mouse does for its motion by (dx, dy) pixels.
void turn_by_pixels(PlayerState* s, double dx, double dy) {
    const double per_pixel = MOUSE_SENSITIVITY * options().mouse_sensitivity;
    turn_view(s, dx * per_pixel, (options().invert_mouse_y ? -1.0 : 1.0) * dy * per_pixel);
}

// A drag off the touch controls turns the view as the mouse does; the
// right stick turns it at a speed.
void touch_and_pad_look(const FrameInput& input, double dt, PlayerState* me) {
    const Options& o = options();
    const Vector2 drag = touch_controls_look();
    turn_by_pixels(me, drag.x, drag.y);
    const double turn = PAD_LOOK_SPEED * o.pad_look_sensitivity * dt;
    turn_view(me, input.pad.look.x * turn, (o.pad_invert_y ? -1.0 : 1.0) * input.pad.look.y * turn);
}

void handle_mouse_input(const FrameInput& input, PlayerState* me) {
    MouseFrame frame = {input.pointer.x, input.pointer.y, input.motion_x, input.motion_y};
    // The motion reported on the frame the cursor mode changes is the pointer's
    // jump to or from the locked position, not the player's hand.
    if (g_update.cursor_mode_seen != g_compat_cursor_disabled) {
        frame.motion_x = frame.motion_y = 0.0;
        g_update.cursor_mode_seen = g_compat_cursor_disabled;
    }
    input_mouse_look(frame, me);
}

void handle_movement(const FrameInput& input, double dt, GameModel* m) {
    const auto held = [&input](Action action) { return action_held(input, action); };
    float touch_forward_back, touch_sideways;
    touch_controls_get_movement(&touch_forward_back, &touch_sideways);
    movement_step(HeldKeys{held(Action::Forward), held(Action::Back), held(Action::Left), held(Action::Right),
                           held(Action::TurnLeft), held(Action::TurnRight), held(Action::LookUp),
                           held(Action::LookDown), held(Action::Jump) || touch_controls_jump_pressed(),
                           input.pad.walk.y + touch_forward_back, input.pad.walk.x + touch_sideways},
                  dt, &m->world, m->view);
}

}  // namespace

void on_key(void* model, int key, int, int, int) {
    auto* m = static_cast<GameModel*>(model);
    g_update.skip_character = false;
    if (key == KEY_BACKSPACE && m->view.chat_open) {  // a whole character, also one a name brought
        const size_t n = std::strlen(m->view.chat_buffer);
        if (n > 0) m->view.chat_buffer[utf8_cut(m->view.chat_buffer, n - 1)] = '\0';
    }
    if (key == KEY_ESCAPE) {
        if (m->view.chat_open) {
            close_line(&m->view);
        } else if (g_compat_cursor_disabled) {
            compat_release_cursor();
        }
        m->view.menu_open = !m->view.menu_open;
        return;
    }
    if (key == KEY_ENTER && m->view.chat_open) finish_line(m);
    if (m->view.chat_open) typing_key(m, key);
    if (!m->view.chat_open) game_action(m, key_action(key));
}

void on_char(void* model, unsigned int codepoint) {
    ViewState* view = &static_cast<GameModel*>(model)->view;
    if (std::exchange(g_update.skip_character, false)) return;
    if (view->chat_open) {
        size_t n = std::strlen(view->chat_buffer);
        if (codepoint >= 32 && codepoint <= 127 && n < CHAT_TEXT_SIZE - 1) {
            view->chat_buffer[n] = static_cast<char>(codepoint);
            view->chat_buffer[n + 1] = '\0';
            name_completion_reset(&g_update.completion);
        }
        return;
    }
    if (codepoint == '`') open_line(view, '`');
}

void on_mouse_button(void* model, int button, int action, int mods) {
    auto* m = static_cast<GameModel*>(model);
    // A tap is the touch controls' (or a look around), not the mouse's.
    if (action != 1 || (mods & INPUT_MOD_TOUCH)) return;
    if (!g_compat_cursor_disabled) {
        if (button == 0) capture_cursor();
        return;
    }
    if (button == 2) {
        for (int slot = 0; slot < HOTBAR_SIZE; slot++) {
            if (m->world.inventory[slot].item == 0 && m->world.inventory[slot].count >= 1) {
                m->view.hotbar_slot = slot;
                return;
            }
        }
    }
}

void on_scroll(void* model, double, double yoffset) {
    ViewState* view = &static_cast<GameModel*>(model)->view;
    if (view->chat_open) {  // the open chat line's wheel scrolls its log
        if (yoffset != 0.0) chat_log_scroll(yoffset > 0.0 ? CHAT_WHEEL_LINES : -CHAT_WHEEL_LINES);
        return;
    }
    if (view->show_player_list) {  // the held list's wheel turns its pages
        if (yoffset != 0.0) view->player_list_page += yoffset < 0.0 ? 1 : -1;
        return;
    }
    g_update.wheel += yoffset;
    if (g_update.wheel < -WHEEL_STEP) {
        g_update.wheel = 0.0;
        hotbar_next(view);
    } else if (g_update.wheel > WHEEL_STEP) {
        g_update.wheel = 0.0;
        hotbar_previous(view);
    }
}

void input_mouse_look(const MouseFrame& frame, PlayerState* me) {
    if (!g_compat_cursor_disabled) {
        g_update.seen_x = frame.pointer_x;
        g_update.seen_y = frame.pointer_y;
        return;
    }
    g_compat_virtual_x += frame.motion_x;
    g_compat_virtual_y += frame.motion_y;
    if (g_update.seen_x != 0.0 || g_update.seen_y != 0.0) {
        turn_by_pixels(me, g_compat_virtual_x - g_update.seen_x, g_compat_virtual_y - g_update.seen_y);
    }
    g_update.seen_x = g_compat_virtual_x;
    g_update.seen_y = g_compat_virtual_y;
}

FrameRequests input_take_requests() { return std::exchange(g_update.requests, FrameRequests{}); }

FrameRequests game_update(FrameInput input, double dt, GameModel* m) {
    input_dispatch(input, InputHandlers{on_key, on_char, on_mouse_button, on_scroll}, m);
    g_update.skip_character = false;  // an opening key's character comes within its frame, or never
    for (const PadAction action : pad_presses(input)) pad_press(m, action);
    tell_pad_changes(input);
    // Under the menu the controls let go: its taps are the menu's.
    touch_controls_update(m->view.menu_open ? FrameInput{} : input, static_cast<float>(GetScreenWidth()),
                          static_cast<float>(GetScreenHeight()));
    touch_taps(m);
    // A touch screen has no mouse to look with: a touch lets the pointer go.
    const auto touched = [](const InputEvent& e) { return e.kind == InputKind::TouchDown; };
    if (g_compat_cursor_disabled && std::any_of(input.events.begin(), input.events.end(), touched)) {
        compat_release_cursor();
    }
    m->view.show_player_list = !m->view.chat_open && action_held(input, Action::PlayerList);
    if (!m->view.show_player_list) m->view.player_list_page = 0;
    handle_mouse_input(input, &m->world.players[0].state);
    touch_and_pad_look(input, dt, &m->world.players[0].state);
    handle_movement(input, dt, m);
    return input_take_requests();
}

double input_wheel_accumulator() { return g_update.wheel; }
