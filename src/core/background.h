// Work off the render thread: pollers that run a body once every period, and
// tasks that run a body once and hand its result to the render thread. A stop
// wakes their sleep at once and abandons a transfer under way.
#pragma once

#include "base.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

// Bytes a task's transfer has received, of `total` (0 while unknown).
struct BackgroundProgress {
    long long done;
    long long total;
};

// What a background thread shares with its owner: the stop, and the progress
// of the transfer it runs.
struct BackgroundControl {
    std::atomic<bool> stop{false};
    std::atomic<long long> done{0};
    std::atomic<long long> total{0};
};

// For transfers: whether the calling thread's Poller or Task was told to stop;
// false on any other thread.
bool background_stop_requested();
// Network backoff: seconds to wait after the `failures`-th failure in a row
// (1, 2, 4, 8, then 8 again and again).
double backoff_pause(int failures);
// Whether the calling thread is a Poller's or a Task's.
bool background_thread();
// Reports the progress of the calling thread's transfer; nothing on other threads.
void background_report_progress(long long done, long long total);
// Makes `control` the calling thread's (null: none). For the threads made here.
void background_bind_thread(BackgroundControl* control);

// Runs its body at once and then once every period until stopped.
class Poller {
public:
    Poller() = default;
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;
    ~Poller() { stop(); }

    // False when already running or when the thread could not be created.
    bool start(std::function<void()> body, std::chrono::milliseconds period);
    void stop();
    // Any thread: runs the next pass now, or right after the one in progress;
    // the periodic passes keep their times.
    void wake();
    bool running() const { return running_.load(); }
    // Sleeps for `duration` unless stopped first (a wake does not cut it
    // short); false once stopped.
    bool sleep_for(std::chrono::milliseconds duration);

private:
    using Clock = std::chrono::steady_clock;
    void run(const std::function<void()>& body, std::chrono::milliseconds period);
    // Waits until `until` or the stop, and with `wakeable` also a wake; false once stopped.
    bool wait(Clock::time_point until, bool wakeable);

    std::atomic<bool> running_{false};
    BackgroundControl control_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;  // under mutex_
    std::thread thread_;
};

// The longest a cancel waits for a task's body to notice the stop. A body
// blocked where no stop reaches it (a name lookup) is left to end on its own,
// its result thrown away: a close request never waits on the network.
inline constexpr std::chrono::milliseconds TASK_CANCEL_WAIT{500};

// Background work with a result: the render thread starts it, then asks each
// frame whether the result is there.
template <typename Result>
class Task {
public:
    Task() = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    // Runs `body` on a thread of its own; false while one is under way (until
    // taken or cancelled) or without a thread.
    bool start(std::function<Result()> body);
    // Started and its result not yet taken.
    bool pending() const { return shared_ != nullptr; }
    // The body has ended and its result waits to be taken.
    bool ready() const;
    // The result, once ready; the task is then over.
    Result take();
    // Progress of the body's transfer (zeros when none runs).
    BackgroundProgress progress() const;
    // Tells the body to stop and waits for it at most TASK_CANCEL_WAIT.
    void cancel();

private:
    struct Shared {
        BackgroundControl control;
        std::mutex mutex;
        std::condition_variable finished_cv;
        bool finished = false;  // under mutex
        Result result{};        // under mutex
    };
    // The thread owns a share, so that one left running past a cancel still
    // has somewhere to put its result.
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

template <typename Result>
bool Task<Result>::start(std::function<Result()> body) {
    if (shared_) return false;
    auto shared = std::make_shared<Shared>();
    try {
        thread_ = std::thread([shared, body = std::move(body)] {
            background_bind_thread(&shared->control);
            Result result = body();
            background_bind_thread(nullptr);
            under_lock(shared->mutex, [&] {
                shared->result = std::move(result);
                shared->finished = true;
            });
            shared->finished_cv.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    shared_ = std::move(shared);
    return true;
}

template <typename Result>
bool Task<Result>::ready() const {
    return shared_ && under_lock(shared_->mutex, [this] { return shared_->finished; });
}

template <typename Result>
Result Task<Result>::take() {
    if (!ready()) return Result{};
    Result result = under_lock(shared_->mutex, [this] { return std::move(shared_->result); });
    if (thread_.joinable()) thread_.join();
    shared_.reset();
    return result;
}

template <typename Result>
BackgroundProgress Task<Result>::progress() const {
    if (!shared_) return BackgroundProgress{0, 0};
    return BackgroundProgress{shared_->control.done.load(), shared_->control.total.load()};
}

template <typename Result>
void Task<Result>::cancel() {
    if (!shared_) return;
    shared_->control.stop = true;
    bool finished;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        finished = shared_->finished_cv.wait_for(lock, TASK_CANCEL_WAIT, [this] { return shared_->finished; });
    }
    if (thread_.joinable()) finished ? thread_.join() : thread_.detach();
    shared_.reset();
}
