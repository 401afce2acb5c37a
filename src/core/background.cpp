/*
 * Runs work on a background thread. Poller::start launches a thread that binds a thread-local
 * control, calls the body, then waits until the next due time, a wake or a stop. Stop clears the
 * running flag under the mutex, notifies and joins, so the thread ends once its current body call
 * returns. On other threads there is no control, so the stop check is false and progress reports
 * are ignored.
 */
#include "background.h"

#include "base.h"

#include <system_error>

namespace {

// The control of the Poller or Task whose thread this is; null on every other thread.
thread_local BackgroundControl* t_control = nullptr;

}  // namespace

bool background_stop_requested() { return t_control && t_control->stop.load(); }

bool background_thread() { return t_control != nullptr; }

void background_report_progress(long long done, long long total) {
    if (!t_control) return;
    t_control->done = done;
    t_control->total = total;
}

void background_bind_thread(BackgroundControl* control) { t_control = control; }

bool Poller::start(std::function<void()> body, std::chrono::milliseconds period) {
    // exchange makes a start while already running return false without creating a second thread.
    if (running_.exchange(true)) return false;
    control_.stop = false;
    under_lock(mutex_, [this] { woken_ = false; });
    try {
        thread_ = std::thread([this, body = std::move(body), period] { run(body, period); });
    } catch (const std::system_error&) {
        // Clearing the flag lets a later start try again.
        running_ = false;
        return false;
    }
    return true;
}

void Poller::run(const std::function<void()>& body, std::chrono::milliseconds period) {
    background_bind_thread(&control_);
    Clock::time_point due = Clock::now();
    while (running_.load()) {
        body();
        // A pass that was only woken leaves the next periodic pass where it was.
        if (Clock::now() >= due) due = Clock::now() + period;
        if (!wait(due, true)) break;
    }
    background_bind_thread(nullptr);
}

void Poller::stop() {
    // Changing the flag under the mutex means a waiter cannot miss the notify between checking its
    // predicate and sleeping.
    under_lock(mutex_, [this] {
        running_ = false;
        control_.stop = true;
    });
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Poller::wake() {
    under_lock(mutex_, [this] { woken_ = true; });
    wake_.notify_all();
}

bool Poller::wait(Clock::time_point until, bool wakeable) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, until, [&] { return !running_.load() || (wakeable && woken_); });
    if (wakeable) woken_ = false;
    return running_.load();
}

bool Poller::sleep_for(std::chrono::milliseconds duration) { return wait(Clock::now() + duration, false); }

double backoff_pause(int failures) {
    constexpr double LONGEST = 8.0;
    double pause = 1.0;
    // Doubles from 1 s for each failure past the first, up to 8: 1 gives 1, 3 gives 4, 4 or more
    // give 8, and 0 or less give 1.
    for (int i = 1; i < failures && pause < LONGEST; i++) pause *= 2.0;
    return pause;
}
