/*
 * Shows the options overlay and edits the game's options from the player's keys, clicks and drags.
 * Every frame, layout_of rebuilds the same ordered list of items (sliders, switches, language, key
 * bindings, reset, back) from the window size and interface scale; options_step reads input
 * against that list and draw_options_screen paints it, so hit boxes and drawn boxes always agree.
 * Each change copies options(), alters the copy and passes it to apply, which stores it and
 * carries out what changed. Focus, dragging, key rebinding and the message line live in file-scope
 * globals that open_options resets each time an OptionsScreen is built.
 */
#include "options_screen.h"

#include "audio.h"
#include "base.h"
#include "client.h"
#include "key_names.h"
#include "language.h"
#include "options.h"
#include "render_scale.h"
#include "text_draw.h"
#include "window_mode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr Color DIM = {0, 0, 0, 200};
constexpr Color PANEL = {24, 26, 36, 235};
constexpr Color TEXT = {235, 235, 240, 255};
constexpr Color QUIET = {160, 160, 180, 255};
constexpr Color ACCENT = {102, 191, 255, 255};
constexpr Color WARNING = {255, 190, 90, 255};
constexpr Color BUTTON = {50, 56, 78, 255};
constexpr Color BUTTON_HOVER = {72, 82, 114, 255};
constexpr Color TRACK = {70, 74, 92, 255};

// The options screen is laid out in units on a panel of this size.
constexpr float PANEL_WIDTH = 920.0f;
constexpr float PANEL_HEIGHT = 660.0f;
constexpr int BINDING_ROWS = 15;  // the controls run down two columns
// Slider i sits at 84 + 37·i units; the switches continue below the sliders and the language row
// follows them, so with six of each the language row is at 84 + 37·12 = 528 units.
constexpr float OPTION_ROW = 37.0f;       // units between two rows of the left column
constexpr float BINDING_ROW = 26.0f;
// The last binding row (row 14) ends at 100 + 26·14 + 24 = 488 units, so the pad list starts just
// below it.
constexpr float PAD_LIST_Y = 494.0f;  // the pad's buttons, under the controls

// Exactly one of `real` and `whole` is set; slider_value and set_slider choose the float or the
// int field by whether `real` is null.
struct SliderRow {
    const char* label;
    float min, max, step;
    float Options::*real;
    int Options::*whole;
};

// The interface scale's slider starts at "auto", a step below its lowest number.
const SliderRow SLIDERS[] = {
    {N_("Sensibilidad del ratón"), 0.1f, 5.0f, 0.1f, &Options::mouse_sensitivity, nullptr},
    {N_("Campo de visión"), 40.0f, 110.0f, 5.0f, &Options::fov, nullptr},
    {N_("Volumen de la música"), 0.0f, 100.0f, 5.0f, nullptr, &Options::music_volume},
    {N_("Escala de la interfaz"), 0.25f, 3.0f, 0.25f, &Options::gui_scale, nullptr},
    {N_("Zona muerta del mando"), 0.0f, 0.9f, 0.05f, &Options::pad_dead_zone, nullptr},
    {N_("Sensibilidad del stick der."), 0.1f, 5.0f, 0.1f, &Options::pad_look_sensitivity, nullptr},
};
// The item list puts the sliders first, so slider i is item i and the switches follow at
// SLIDER_COUNT + i.
constexpr int SLIDER_COUNT = static_cast<int>(std::size(SLIDERS));

// A switch flips between "No" and "Sí", or steps through its own words.
struct SwitchRow {
    const char* label;
    int Options::*field;
    // flip cycles the option through these words and draw_item indexes them by the option's value,
    // so the value must stay within [0, words.size()).
    std::vector<const char*> words = {N_("No"), N_("Sí")};
};
const SwitchRow SWITCHES[] = {
    {N_("Invertir el eje Y del ratón"), &Options::invert_mouse_y},
    {N_("Pantalla completa (F11)"), &Options::fullscreen},
    {N_("Reconexión automática"), &Options::reconnect},
    {N_("Mostrar la intro"), &Options::intro},
    {N_("Invertir el stick derecho"), &Options::pad_invert_y},
    // In the order of TouchControlsMode.
    {N_("Controles táctiles"), &Options::touch_controls, {N_("Auto"), N_("Sí"), N_("No")}},
};
constexpr int SWITCH_COUNT = static_cast<int>(std::size(SWITCHES));

// What the player reads for each action, in the action table's order.
const char* const ACTION_LABELS[ACTION_COUNT] = {
    N_("Adelante"), N_("Atrás"), N_("Izquierda"), N_("Derecha"), N_("Girar a la izq."), N_("Girar a la der."),
    N_("Mirar arriba"), N_("Mirar abajo"), N_("Saltar"), N_("Volar"), N_("Chat"), N_("Comando"), N_("Cámara"),
    N_("Captura"), N_("Mostrar FPS"), N_("Cajas"), N_("Inventario"), N_("Barra: anterior"), N_("Siguiente vista"),
    N_("Sig. recuadro"), N_("Jugadores"), N_("Barra 1"), N_("Barra 2"), N_("Barra 3"), N_("Barra 4"), N_("Barra 5"),
    N_("Barra 6"), N_("Barra 7"), N_("Barra 8"), N_("Barra 9"),
};

// What the player reads for each pad action, in the pad's table's order.
const char* const PAD_LABELS[PAD_ACTION_COUNT] = {
    N_("Saltar"), N_("Volar"), N_("Mochila"), N_("Barra: anterior"), N_("Barra: siguiente"), N_("Menú"),
    N_("Jugadores"),
};

// The `language` option's choices as the player reads them: each language by its own name.
const char* const LANGUAGE_LABELS[LANGUAGE_CHOICES] = {N_("automático"), "español", "English"};

enum class ItemKind { Slider, Switch, Language, Binding, Reset, Back };

struct Item {
    ItemKind kind;
    // For Language, Reset and Back the index is 0 and unused.
    int index;  // the slider, the switch or the action
    // In screen pixels for the current window and scale.
    Rectangle box;
};

struct Layout {
    float u;  // screen pixels a unit
    Rectangle panel;
    std::vector<Item> items;
};

// The panel keeps the interface scale but never outgrows the window.
Layout layout_of(int sw, int sh, float gui) {
    Layout l;
    // The unit shrinks until the panel plus a 10-pixel margin on each side fits: an 800×600 window
    // at scale 1 gives min(1, 780/920, 580/660) ≈ 0.848.
    l.u = std::min({gui, (static_cast<float>(sw) - 20.0f) / PANEL_WIDTH,
                    (static_cast<float>(sh) - 20.0f) / PANEL_HEIGHT});
    const float u = l.u;
    l.panel = {(sw - PANEL_WIDTH * u) / 2, (sh - PANEL_HEIGHT * u) / 2, PANEL_WIDTH * u, PANEL_HEIGHT * u};
    const float x = l.panel.x, y = l.panel.y;
    // The order pushed here is the order g_focus, Tab and the arrows walk, and the order item_at
    // tests.
    for (int i = 0; i < SLIDER_COUNT; i++) {
        l.items.push_back({ItemKind::Slider, i, {x + 250 * u, y + (84 + OPTION_ROW * i) * u, 150 * u, 24 * u}});
    }
    for (int i = 0; i < SWITCH_COUNT; i++) {
        l.items.push_back(
            {ItemKind::Switch, i, {x + 250 * u, y + (84 + OPTION_ROW * (SLIDER_COUNT + i)) * u, 70 * u, 26 * u}});
    }
    l.items.push_back({ItemKind::Language, 0,
                       {x + 250 * u, y + (84 + OPTION_ROW * (SLIDER_COUNT + SWITCH_COUNT)) * u, 150 * u, 26 * u}});
    for (size_t a = 0; a < ACTION_COUNT; a++) {
        // Actions fill the first column before the second: action 17 lands in column 1, row 2.
        const int column = static_cast<int>(a) / BINDING_ROWS, row = static_cast<int>(a) % BINDING_ROWS;
        l.items.push_back({ItemKind::Binding, static_cast<int>(a),
                           {x + (470 + 225 * column) * u, y + (100 + BINDING_ROW * row) * u, 215 * u, 24 * u}});
    }
    l.items.push_back({ItemKind::Reset, 0, {x + 270 * u, y + 592 * u, 180 * u, 44 * u}});
    l.items.push_back({ItemKind::Back, 0, {x + 470 * u, y + 592 * u, 180 * u, 44 * u}});
    return l;
}

// Index into Layout::items; the list is rebuilt each frame in the same order, so the index keeps
// pointing at the same item.
int g_focus = 0;
int g_dragging = -1;  // the slider item the mouse holds
// While not None, the next key press goes to bind instead of moving focus.
Action g_rebinding = Action::None;
std::string g_message;
bool g_message_is_warning = false;

void tell_player(std::string text, bool warning = false) {
    g_message = std::move(text);
    g_message_is_warning = warning;
}

float slider_value(const SliderRow& s, const Options& o) {
    // "auto" is drawn with the knob at the slider's left end, the step below 0.5 that set_slider
    // turns into auto.
    if (s.real == &Options::gui_scale && o.gui_scale == GUI_SCALE_AUTO) return s.min;
    return s.real ? o.*s.real : static_cast<float>(o.*s.whole);
}

std::string slider_text(const SliderRow& s, const Options& o) {
    if (s.real == &Options::gui_scale && o.gui_scale == GUI_SCALE_AUTO) return "auto";
    char text[32];
    if (s.whole) std::snprintf(text, sizeof text, "%d", o.*s.whole);
    else std::snprintf(text, sizeof text, s.step < 1.0f ? "%.2f" : "%.0f", static_cast<double>(o.*s.real));
    return text;
}

// Takes `changed` as the options and does at once what they change.
void apply(const Options& changed) {
    // Copied before options_change so every comparison below sees the old values.
    const Options before = options();
    // Called before window_mode_set_fullscreen runs further down, and only when fullscreen is
    // being switched on.
    if (changed.fullscreen && !before.fullscreen) window_mode_remember_size();
    options_change(changed);
    if (changed.music_volume != before.music_volume) {
        // The option holds 0–100; the audio call takes 0–1.
        audio_set_volume(static_cast<float>(changed.music_volume) / 100.0f);
    }
    if (changed.fullscreen != before.fullscreen) window_mode_set_fullscreen(changed.fullscreen != 0);
    if (changed.reconnect != before.reconnect) client_wait_out_losses(changed.reconnect != 0);
    if (changed.language != before.language) language_apply(changed.language);
}

void set_slider(const SliderRow& s, float value) {
    // Snaps to the slider's step grid and range: a field of view of 73 gives (73 − 40)/5 = 6.6,
    // rounded to 7, so 75.
    value = std::clamp(std::round((value - s.min) / s.step) * s.step + s.min, s.min, s.max);
    Options changed = options();
    // After snapping, only the lowest step (0.25) falls below 0.5, so that step means "auto".
    if (s.real == &Options::gui_scale && value < 0.5f) value = GUI_SCALE_AUTO;
    if (s.real) changed.*s.real = value;
    else changed.*s.whole = static_cast<int>(std::lround(value));
    // slider_value reads both auto and 0.25 as s.min, so the comparison cannot tell them apart;
    // the interface scale is therefore applied whenever it is set.
    if (slider_value(s, changed) != slider_value(s, options()) || s.real == &Options::gui_scale) apply(changed);
}

void slide_to(const Item& item, float x) {
    const SliderRow& s = SLIDERS[item.index];
    // The pointer's share of the track, clamped to the ends: 75 pixels into a 150-pixel track
    // gives t = 0.5, a field of view of 40 + 0.5·70 = 75 before snapping.
    const float t = std::clamp((x - item.box.x) / item.box.width, 0.0f, 1.0f);
    set_slider(s, s.min + t * (s.max - s.min));
}

void flip(int index) {
    Options changed = options();
    const SwitchRow& row = SWITCHES[index];
    // Two-word switches toggle 0/1; the touch-controls switch steps 0→1→2→0.
    changed.*row.field = (changed.*row.field + 1) % static_cast<int>(row.words.size());
    apply(changed);
}

void choose_language(int direction) {
    Options changed = options();
    // Adding LANGUAGE_CHOICES keeps the sum non-negative for direction −1: from 0 with three
    // choices, (0 − 1 + 3) % 3 = 2.
    changed.language = (changed.language + direction + LANGUAGE_CHOICES) % LANGUAGE_CHOICES;
    apply(changed);
}

void bind(int key) {
    const auto a = static_cast<size_t>(g_rebinding);
    const char* name = key_name(key);
    const Action holder = key_action(key);
    // A key with no name or a reserved key is refused with a warning, and the screen keeps waiting
    // for another key.
    if (!name || key_reserved(key)) {
        tell_player(text_printf(tr("La tecla %s no se puede asignar"), name ? name : tr("pulsada")), true);
        return;
    }
    // Pressing the key the action already has is allowed; a key held by another action is refused
    // and the wait goes on.
    if (holder != Action::None && holder != g_rebinding) {
        tell_player(text_printf(tr("%s ya es de %s"), name, tr(ACTION_LABELS[static_cast<size_t>(holder)])), true);
        return;
    }
    Options changed = options();
    changed.keys[a] = key;
    apply(changed);
    tell_player(std::string(tr(ACTION_LABELS[a])) + ": " + name);
    // The wait ends only after a successful bind.
    g_rebinding = Action::None;
}

void reset_all() {
    Options defaults;
    // Everything returns to its default except the window size.
    defaults.window_width = options().window_width;
    defaults.window_height = options().window_height;
    apply(defaults);
    tell_player(tr("Opciones restablecidas"));
}

// Whether the options screen goes on: "Volver" and Escape end it.
bool activate(const Item& item) {
    switch (item.kind) {
        // Enter on a slider does nothing; sliders move with the arrows or the mouse.
        case ItemKind::Slider: break;
        case ItemKind::Switch: flip(item.index); break;
        case ItemKind::Language: choose_language(1); break;
        case ItemKind::Binding:
            g_rebinding = static_cast<Action>(item.index);
            tell_player(text_printf(tr("Pulsa una tecla para %s (Escape cancela)"), tr(ACTION_LABELS[item.index])));
            break;
        case ItemKind::Reset: reset_all(); break;
        case ItemKind::Back: return false;
    }
    return true;
}

void step_focused(const Layout& l, int direction) {
    const Item& item = l.items[static_cast<size_t>(g_focus)];
    // Only sliders, switches and the language row react to Left/Right; a switch flips whichever
    // way is pressed.
    if (item.kind == ItemKind::Slider) {
        const SliderRow& s = SLIDERS[item.index];
        set_slider(s, slider_value(s, options()) + direction * s.step);
    } else if (item.kind == ItemKind::Switch) {
        flip(item.index);
    } else if (item.kind == ItemKind::Language) {
        choose_language(direction);
    }
}

bool options_key(const Layout& l, const InputEvent& e) {
    const int count = static_cast<int>(l.items.size());
    // During a rebind every key press, Tab and the arrows included, is offered to bind; only
    // Escape cancels, and it does not close the screen.
    if (g_rebinding != Action::None) {
        if (e.code == KEY_ESCAPE) {
            g_rebinding = Action::None;
            tell_player("");
        } else {
            bind(e.code);
        }
        return true;
    }
    switch (e.code) {
        case KEY_ESCAPE: return false;
        // Adding count − 1 steps backwards without going negative.
        case KEY_TAB: g_focus = (g_focus + ((e.mods & INPUT_MOD_SHIFT) ? count - 1 : 1)) % count; break;
        case KEY_DOWN: g_focus = (g_focus + 1) % count; break;
        case KEY_UP: g_focus = (g_focus + count - 1) % count; break;
        case KEY_LEFT: step_focused(l, -1); break;
        case KEY_RIGHT: step_focused(l, 1); break;
        case KEY_ENTER:
        case KEY_KP_ENTER:
        case KEY_SPACE: return activate(l.items[static_cast<size_t>(g_focus)]);
        default: break;
    }
    return true;
}

int item_at(const Layout& l, float x, float y) {
    for (size_t i = 0; i < l.items.size(); i++) {
        // The first item whose box holds the point, or −1 when none does.
        if (CheckCollisionPointRec({x, y}, l.items[i].box)) return static_cast<int>(i);
    }
    return -1;
}

bool options_click(const Layout& l, const InputEvent& e) {
    const int i = item_at(l, e.x, e.y);
    if (i < 0) return true;
    g_focus = i;
    const Item& item = l.items[static_cast<size_t>(i)];
    // A press on a slider both moves the knob there and starts a drag that options_step continues
    // until the button is released.
    if (item.kind == ItemKind::Slider) {
        g_dragging = i;
        slide_to(item, e.x);
        return true;
    }
    return activate(item);
}

// One frame of the options screen; false once the player leaves it.
bool options_step(const FrameInput& input, float gui) {
    // The layout is rebuilt from the same inputs draw_options_screen uses, so the clicks hit what
    // was drawn.
    const Layout l = layout_of(GetScreenWidth(), GetScreenHeight(), gui);
    for (const InputEvent& e : input.events) {
        bool stays = true;
        if (e.kind == InputKind::KeyPress) stays = options_key(l, e);
        if (e.kind == InputKind::ButtonPress && e.code == 0) stays = options_click(l, e);
        if (e.kind == InputKind::ButtonRelease && e.code == 0) g_dragging = -1;
        // Events after the one that closes the screen are dropped.
        if (!stays) return false;
    }
    // While dragging, the knob follows the pointer every frame even without new events.
    if (g_dragging >= 0) slide_to(l.items[static_cast<size_t>(g_dragging)], input.pointer.x);
    return true;
}

// The globals outlive a screen, so each opening starts from the first item with no drag, rebind or
// message.
void open_options() {
    g_focus = 0;
    g_dragging = -1;
    g_rebinding = Action::None;
    tell_player("");
}

// Never below 10 pixels: 18 at a unit of 0.5 would be 9, so 10 is used.
int text_px(float size, float u) { return std::max(10, static_cast<int>(std::lround(size * u))); }

}  // namespace

void draw_button(const char* text, Rectangle box, bool hot, float u) {
    DrawRectangleRec(box, hot ? BUTTON_HOVER : BUTTON);
    DrawRectangleLinesEx(box, std::max(1.0f, u), ACCENT);
    const int size = text_px(20, u);
    // Centres the text in the box both ways.
    DrawText(text, static_cast<int>(box.x + (box.width - MeasureText(text, size)) / 2),
             static_cast<int>(box.y + (box.height - size) / 2), size, TEXT);
}

namespace {

void draw_item(const Item& item, const Options& o, bool hot, float u) {
    const Rectangle& b = item.box;
    const int size = text_px(18, u);
    // Boxes of the left column start 250 units into the panel, so labels start 24 units in.
    const int label_x = static_cast<int>(b.x - 226 * u);
    switch (item.kind) {
        case ItemKind::Slider: {
            const SliderRow& s = SLIDERS[item.index];
            DrawText(tr(s.label), label_x, static_cast<int>(b.y + 3 * u), size, TEXT);
            DrawRectangleRec({b.x, b.y + b.height / 2 - 3 * u, b.width, 6 * u}, TRACK);
            // 0 at s.min, 1 at s.max; the knob is drawn centred on that fraction of the track.
            const float t = (slider_value(s, o) - s.min) / (s.max - s.min);
            DrawRectangleRec({b.x + t * b.width - 6 * u, b.y, 12 * u, b.height}, hot ? ACCENT : TEXT);
            DrawText(slider_text(s, o).c_str(), static_cast<int>(b.x + b.width + 14 * u), static_cast<int>(b.y + 3 * u),
                     size, ACCENT);
            break;
        }
        case ItemKind::Switch: {
            const SwitchRow& row = SWITCHES[item.index];
            DrawText(tr(row.label), label_x, static_cast<int>(b.y + 4 * u), size, TEXT);
            draw_button(tr(row.words[static_cast<size_t>(o.*row.field)]), b, hot, u);
            break;
        }
        case ItemKind::Language:
            DrawText(tr("Idioma"), label_x, static_cast<int>(b.y + 4 * u), size, TEXT);
            draw_button(tr(LANGUAGE_LABELS[o.language]), b, hot, u);
            break;
        case ItemKind::Binding: {
            // The binding being waited for is highlighted and shows "..." in the warning colour.
            const bool waiting = g_rebinding == static_cast<Action>(item.index);
            if (hot || waiting) DrawRectangleRec(b, BUTTON_HOVER);
            DrawText(tr(ACTION_LABELS[item.index]), static_cast<int>(b.x + 6 * u), static_cast<int>(b.y + 4 * u),
                     text_px(16, u), TEXT);
            const char* key = waiting ? "..." : key_name(o.keys[static_cast<size_t>(item.index)]);
            const int key_size = text_px(16, u);
            DrawText(key ? key : "-", static_cast<int>(b.x + b.width - MeasureText(key ? key : "-", key_size) - 6 * u),
                     static_cast<int>(b.y + 4 * u), key_size, waiting ? WARNING : ACCENT);
            break;
        }
        case ItemKind::Reset: draw_button(tr("Restablecer"), b, hot, u); break;
        case ItemKind::Back: draw_button(tr("Volver"), b, hot, u); break;
    }
}

// The pad's buttons, three lines under the controls: they are bound in the options file.
void draw_pad_buttons(const Options& o, Vector2 at, float u) {
    // With seven pad actions this gives lines of actions 0–2, 3–4 and 5–6.
    constexpr size_t LINE_ENDS[] = {3, 5, PAD_ACTION_COUNT};  // the actions each line ends before
    std::string line = tr("Mando:");
    size_t a = 0;
    for (size_t i = 0; i < std::size(LINE_ENDS); i++) {
        for (; a < LINE_ENDS[i]; a++) {
            std::string button = pad_button_name(o.pad_buttons[a]) ? pad_button_name(o.pad_buttons[a]) : "-";
            for (char& c : button) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The first line begins with "Mando:", so its first button gets a separator; after the
            // clear, lines two and three begin without one.
            line += std::string(line.empty() ? "" : "  ") + button + " " + tr(PAD_LABELS[a]);
        }
        DrawText(line.c_str(), static_cast<int>(at.x), static_cast<int>(at.y + 20 * u * i), text_px(15, u), QUIET);
        line.clear();
    }
}

void draw_options_screen(float gui, Vector2 pointer) {
    const int sw = GetScreenWidth(), sh = GetScreenHeight();
    const Layout l = layout_of(sw, sh, gui);
    const float u = l.u;
    DrawRectangle(0, 0, sw, sh, DIM);
    DrawRectangleRec(l.panel, PANEL);
    const auto at = [&](float x, float y) { return Vector2{l.panel.x + x * u, l.panel.y + y * u}; };
    DrawText(tr("Opciones"), static_cast<int>(at(24, 20).x), static_cast<int>(at(24, 20).y), text_px(36, u), TEXT);
    DrawText(tr("Controles"), static_cast<int>(at(476, 70).x), static_cast<int>(at(476, 70).y), text_px(20, u), QUIET);
    draw_pad_buttons(options(), at(476, PAD_LIST_Y), u);
    // The hovered item is lit like the focused one; the focused one also gets the warning outline.
    const int hovered = item_at(l, pointer.x, pointer.y);
    for (size_t i = 0; i < l.items.size(); i++) {
        const bool focused = static_cast<int>(i) == g_focus;
        draw_item(l.items[i], options(), focused || static_cast<int>(i) == hovered, u);
        if (focused) DrawRectangleLinesEx(l.items[i].box, std::max(1.0f, 2 * u), WARNING);
    }
    if (!g_message.empty()) {
        // The message sits between the language row and the Reset and Back buttons.
        DrawText(g_message.c_str(), static_cast<int>(l.panel.x + 24 * u), static_cast<int>(l.panel.y + 548 * u),
                 text_px(18, u), g_message_is_warning ? WARNING : ACCENT);
    }
}

float interface_units() { return gui_units(options().gui_scale, GetScreenHeight()); }

class OptionsScreen : public Screen {
public:
    explicit OptionsScreen(FrameInput rest) : rest_(std::move(rest)) { open_options(); }

    ScreenChange update(FrameInput& input) override {
        // The first update takes what followed the click that opened it.
        pointer_ = input.pointer;
        // Losing focus ends a drag, since the release may go elsewhere.
        if (!input.focused) g_dragging = -1;  // the button's release may never come
        FrameInput taken = std::exchange(rest_, FrameInput{});
        // The events that followed the opening click are handled on the first update; once they
        // are used, or if there were none, the frame's own input is taken.
        if (taken.events.empty()) taken = std::move(input);
        taken.pointer = pointer_;
        input_pad_as_menu_keys(&taken);
        // Cleared so none of this frame's input reaches the screens under the options.
        input = FrameInput{};
        // Leaving the screen pops it, returning to whatever pushed it.
        return options_step(taken, interface_units()) ? screen_stay() : screen_pop();
    }

    void draw(bool) override { draw_options_screen(interface_units(), pointer_); }
    bool overlay() const override { return true; }
    bool passes_input() const override { return true; }

private:
    FrameInput rest_;
    Vector2 pointer_ = {};
};

}  // namespace

std::unique_ptr<Screen> options_screen(FrameInput rest) { return std::make_unique<OptionsScreen>(std::move(rest)); }
