// A screen: one state of the client's one frame loop (the intro, the forms, a
// wait, the game), with an update from the frame's input, whose result
// switches screens, and a draw. Screens stack: a wait over a form dims it, and
// the screen under an overlay is drawn first. Render thread only.
#pragma once

#include "input_poll.h"

#include <functional>
#include <memory>
#include <optional>

class Screen;

// What a screen's update asks of the loop.
struct ScreenChange {
    enum class Kind {
        Stay,   // the screen goes on
        Push,   // `next` over it
        Pop,    // back to the screen under it
        Swap,   // `next` in its place
        Reset,  // `next` in the place of every screen
        Uncover,  // the screens over it go
        Quit,   // the client ends with `status`
    };
    Kind kind = Kind::Stay;
    std::unique_ptr<Screen> next;
    int status = 0;
};

inline ScreenChange screen_stay() { return {}; }
inline ScreenChange screen_push(std::unique_ptr<Screen> next) { return {ScreenChange::Kind::Push, std::move(next)}; }
inline ScreenChange screen_pop() { return {ScreenChange::Kind::Pop, nullptr}; }
inline ScreenChange screen_swap(std::unique_ptr<Screen> next) { return {ScreenChange::Kind::Swap, std::move(next)}; }
inline ScreenChange screen_reset(std::unique_ptr<Screen> next) {
    return {ScreenChange::Kind::Reset, std::move(next)};
}
inline ScreenChange screen_uncover() { return {ScreenChange::Kind::Uncover, nullptr}; }
inline ScreenChange screen_quit(int status) { return {ScreenChange::Kind::Quit, nullptr, status}; }

// Frames a second for a screen that waits on the player or on work: smooth
// animations at little cost.
inline constexpr int CALM_FRAME_RATE = 30;

// What comes after a screen that ends: the change it asks for then.
using ScreenNext = std::function<ScreenChange()>;

class Screen {
public:
    virtual ~Screen() = default;

    // `input`: what the screens over this one left of the frame's (one that
    // takes a part removes it). A screen that has just come on top is updated
    // at once, with no input.
    virtual ScreenChange update(FrameInput& input) = 0;
    // Draws the screen inside the frame; `on_top`: no screen is over it.
    virtual void draw(bool on_top) = 0;
    // Every screen of the frame has drawn; the picture is not shown yet.
    virtual void drawn() {}
    // An overlay is drawn over the screen under it; any other screen hides
    // what is under it.
    virtual bool overlay() const { return false; }
    // Whether the screen under it is updated too, with what this one left (an
    // overlay the game goes on under).
    virtual bool passes_input() const { return false; }
    // Whether its frames draw the world with the client's own shaders (the
    // game), where a new pair is judged.
    virtual bool draws_world() const { return false; }
    // The most frames a second the screen on top needs; 0: as many as the
    // display shows.
    virtual int frame_rate() const { return CALM_FRAME_RATE; }
    // Whether the picture may differ from the last drawn, asked after the
    // updates. A frame in which no screen in sight says so, none came or went
    // and the window showed nothing new is not drawn: it keeps its picture.
    virtual bool picture_changed() const { return true; }
    // A close request with the screen on top: the client's exit status, after
    // the screen said what it had to; nothing for the screen under it to
    // answer (0 when none does).
    virtual std::optional<int> closed() { return std::nullopt; }
};
