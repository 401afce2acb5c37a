#include "frame_loop.h"

#include "audio.h"
#include "cursor.h"
#include "input_poll.h"
#include "loading_screen.h"
#include "options.h"
#include "shader_reload.h"
#include "texture_reload.h"
#include "window_mode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <raylib.h>
#include <thread>
#include <vector>

namespace {

// A screen that comes on top is updated in the same frame, so it never draws
// before its first update; a run of screens that end as soon as they begin (a
// wait already done) settles within one frame, up to this many.
constexpr int UPDATES_PER_FRAME = 16;

// The display's rate where vertical sync does not take (under Xvfb).
constexpr int UNSYNCED_FRAME_RATE = 60;

using Stack = std::vector<std::unique_ptr<Screen>>;
using Clock = std::chrono::steady_clock;

// The lowest screen a frame updates (or draws): down from the top while a
// screen passes the input on (is an overlay).
size_t lowest_where(const Stack& stack, bool (Screen::*reaches_under)() const) {
    size_t i = stack.size() - 1;
    while (i > 0 && (stack[i].get()->*reaches_under)()) i--;
    return i;
}

size_t lowest_updated(const Stack& stack) { return lowest_where(stack, &Screen::passes_input); }
size_t lowest_drawn(const Stack& stack) { return lowest_where(stack, &Screen::overlay); }

bool world_frame(const Stack& stack) {
    const auto draws = [](const std::unique_ptr<Screen>& s) { return s->draws_world(); };
    return std::any_of(stack.begin() + lowest_updated(stack), stack.end(), draws);
}

// A change the frame's updates asked for: the lowest screen's wins, as it
// takes the screens over it along.
struct Asked {
    size_t screen;
    ScreenChange change;
};

std::optional<Asked> update_screens(Stack& stack, FrameInput& input) {
    std::optional<Asked> asked;
    for (size_t i = stack.size(); i-- > lowest_updated(stack);) {
        ScreenChange change = stack[i]->update(input);
        if (change.kind == ScreenChange::Kind::Quit) return Asked{i, std::move(change)};
        if (change.kind != ScreenChange::Kind::Stay) asked = Asked{i, std::move(change)};
    }
    return asked;
}

// The screens over the asking one go with its change; the exit status once the
// client is to end.
std::optional<int> apply(Stack& stack, Asked asked) {
    ScreenChange& change = asked.change;
    if (change.kind == ScreenChange::Kind::Quit) return change.status;
    const bool stays = change.kind == ScreenChange::Kind::Push || change.kind == ScreenChange::Kind::Uncover;
    const size_t keep = stays ? asked.screen + 1 : change.kind == ScreenChange::Kind::Reset ? 0 : asked.screen;
    while (stack.size() > keep) stack.pop_back();
    if (change.next) stack.push_back(std::move(change.next));
    if (stack.empty()) return 0;
    return std::nullopt;
}

// Also updates every screen that comes on top meanwhile; `changed` is set when
// any screen came or went.
std::optional<int> update_frame(Stack& stack, FrameInput input, bool* changed) {
    for (int n = 0; n < UPDATES_PER_FRAME; n++) {
        std::optional<Asked> asked = update_screens(stack, input);
        if (!asked) return std::nullopt;
        *changed = true;
        const Screen* top = stack.back().get();
        if (std::optional<int> status = apply(stack, std::move(*asked))) return status;
        if (stack.back().get() == top) return std::nullopt;
        // What was pressed for the screen before is not the new one's.
        input_poll_discard();
        input = FrameInput{.pointer = input.pointer};
    }
    return std::nullopt;
}

bool picture_changed(const Stack& stack) {
    const auto changed = [](const std::unique_ptr<Screen>& s) { return s->picture_changed(); };
    return std::any_of(stack.begin() + lowest_drawn(stack), stack.end(), changed);
}

void draw_frame(Stack& stack) {
    BeginDrawing();
    const size_t top = stack.size() - 1;
    for (size_t i = lowest_drawn(stack); i <= top; i++) stack[i]->draw(i == top);
    for (size_t i = lowest_drawn(stack); i <= top; i++) stack[i]->drawn();
    EndDrawing();
}

// Runs once the frame is shown. A new shader pair is built only in a frame
// that draws the world at its pace, where its first frames are judged; any
// other frame is no frame of a pair on probation.
void take_live_content(bool world) {
    texture_reload_poll();
    loading_screens_poll();
    if (world) {
        shader_reload_poll();
    } else {
        shader_reload_frames_resume();
    }
    audio_poll_playback();
}

// Frames a second at most: few without the focus, else the top screen's own
// rate; 0 leaves the pace to vertical sync.
int frame_rate(const Stack& stack, bool focused) {
    if (!focused) return options().fps_unfocused;
    if (const int wanted = stack.back()->frame_rate()) return wanted;
    return window_mode_vsync() ? 0 : UNSYNCED_FRAME_RATE;
}

void pace(Clock::time_point began, int frames_per_second) {
    if (frames_per_second <= 0) return;
    std::this_thread::sleep_until(began + std::chrono::microseconds(1000000 / frames_per_second));
}

// Losing the focus lets the pointer go and turns the music down; the input
// bridge already released held keys.
void follow_focus(bool focused, bool* had_focus) {
    if (focused == *had_focus) return;
    *had_focus = focused;
    std::printf(focused ? "[main] ventana con foco\n" : "[main] ventana sin foco\n");
    const Options& o = options();
    const float volume = static_cast<float>(o.music_volume) / 100.0f;
    audio_set_volume(focused ? volume : volume * static_cast<float>(o.music_volume_unfocused) / 100.0f);
    if (!focused) compat_release_cursor();
}

int close_status(Stack& stack) {
    for (size_t i = stack.size(); i-- > 0;) {
        if (std::optional<int> status = stack[i]->closed()) return *status;
    }
    return 0;
}

}  // namespace

int frame_loop_run(std::unique_ptr<Screen> first) {
    Stack stack;
    stack.push_back(std::move(first));
    bool had_focus = true;
    for (;;) {
        const Clock::time_point began = Clock::now();
        FrameInput input = window_mode_take_input();
        const bool focused = input.focused;
        bool changed = input.window_changed || focused != had_focus;
        follow_focus(focused, &had_focus);
        if (std::optional<int> status = update_frame(stack, std::move(input), &changed)) return *status;
        const bool drawn = changed || picture_changed(stack);
        if (drawn) {
            draw_frame(stack);
        } else {
            PollInputEvents();  // what ending a drawn frame does besides showing it
        }
        // Frames not drawn, or paced slow without the focus, cannot judge a
        // shader pair on probation.
        take_live_content(drawn && focused && world_frame(stack));
        if (WindowShouldClose()) return close_status(stack);
        pace(began, frame_rate(stack, focused));
    }
}
