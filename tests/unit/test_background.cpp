/*
 * Tests for Poller and Task<T>. Poller runs a callback in the background at once and then once
 * every period. wake() brings the next pass forward, and stop() returns without waiting out a long
 * sleep. Task<T> runs one body at a time, and take() hands its result over once, after which start
 * is accepted again. cancel() raises a stop that the body can read through
 * background_stop_requested(), and it returns within TASK_CANCEL_WAIT even when the body never
 * looks.
 */
#include "background.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono;

}  // namespace

TEST(Poller, RunsAtOnceThenEveryPeriodAndStopsWithoutWaitingOutTheSleep) {
    std::atomic<int> runs{0};
    Poller poller;
    // With a 30 s period only the immediate first pass can run before stop, so runs must end at
    // exactly 1.
    ASSERT_TRUE(poller.start([&] { runs++; }, std::chrono::milliseconds(30000)));
    // A second start while running is refused, and its body never runs, as the later runs == 1
    // check also shows.
    EXPECT_FALSE(poller.start([] {}, std::chrono::milliseconds(10)));
    while (runs.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto before = std::chrono::steady_clock::now();
    poller.stop();
    // 2.5 s is far below the 30 s period, so stop must interrupt the sleep instead of waiting it
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2500));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(poller.running());

    runs = 0;
    // The same Poller restarts after stop, and a 5 ms period has to yield at least three passes.
    ASSERT_TRUE(poller.start([&] { runs++; }, std::chrono::milliseconds(5)));
    while (runs.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    poller.stop();
}

TEST(Poller, AWakeRunsTheNextPassAtOnceWithoutCuttingTheBodysOwnSleepShort) {
    using namespace std::chrono;
    std::atomic<int> runs{0};
    std::atomic<bool> sleeping{false};
    std::atomic<long long> slept_ms{0};
    Poller poller;
    ASSERT_TRUE(poller.start(
        [&] {
            // runs++ returns the old value, so only the first pass sleeps and every later pass
            // just counts.
            if (runs++ > 0) return;
            sleeping = true;
            const auto before = steady_clock::now();
            poller.sleep_for(milliseconds(300));
            slept_ms = duration_cast<milliseconds>(steady_clock::now() - before).count();
        },
        seconds(30)));
    // Both waits below are bounded by this 10 s deadline, so a broken poller fails the checks
    // instead of hanging.
    const auto deadline = steady_clock::now() + seconds(10);
    while (!sleeping.load() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    poller.wake();
    // The wake came during the first pass: the second follows it instead of the 30 s period.
    while (runs.load() < 2 && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(runs.load(), 2);
    // At least 300 ms shows the wake was kept for the next pass and did not end the body's own
    // sleep.
    EXPECT_GE(slept_ms.load(), 300);
    poller.stop();
}

TEST(Task, HandsItsResultOverOnceAndCanThenStartAgain) {
    Task<int> task;
    EXPECT_FALSE(task.pending());
    std::atomic<bool> go{false};
    ASSERT_TRUE(task.start([&] {
        while (!go.load()) std::this_thread::sleep_for(milliseconds(1));
        return 42;
    }));
    EXPECT_TRUE(task.pending());
    EXPECT_FALSE(task.start([] { return 1; }));  // one at a time
    EXPECT_FALSE(task.ready());
    go = true;
    const auto deadline = steady_clock::now() + seconds(10);
    while (!task.ready() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    // take hands over 42 and clears pending, so the next start is accepted.
    EXPECT_EQ(task.take(), 42);
    EXPECT_FALSE(task.pending());
    ASSERT_TRUE(task.start([] { return 7; }));
    while (!task.ready()) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(task.take(), 7);
}

TEST(Task, ACancelTellsTheBodyToStopAndNeverWaitsLongerThanItsBound) {
    // One body polls background_stop_requested every 5 ms and returns 1 when it sees the stop. The
    // other never looks, runs for up to 3 s and then returns 2.
    struct Case {
        const char* what;
        bool body_looks;  // the body looks at its stop, as transfers do
    } cases[] = {{"a body that looks at its stop", true}, {"a body blocked where no stop reaches", false}};
    for (const Case& c : cases) {
        std::atomic<bool> started{false};
        std::atomic<bool> saw_stop{false};
        Task<int> task;
        ASSERT_TRUE(task.start([&, looks = c.body_looks] {
            started = true;
            const auto until = steady_clock::now() + seconds(3);
            while (steady_clock::now() < until) {
                if (looks && background_stop_requested()) {
                    saw_stop = true;
                    return 1;
                }
                std::this_thread::sleep_for(milliseconds(5));
            }
            return 2;
        }));
        while (!started.load()) std::this_thread::sleep_for(milliseconds(1));
        const auto before = steady_clock::now();
        task.cancel();
        const auto took = steady_clock::now() - before;
        // The 300 ms over TASK_CANCEL_WAIT is slack for scheduling; cancel must return by then for
        // either body.
        EXPECT_LT(took, TASK_CANCEL_WAIT + milliseconds(300)) << c.what;
        EXPECT_EQ(saw_stop.load(), c.body_looks) << c.what;
        // After cancel the task is not pending, even when its body is still running.
        EXPECT_FALSE(task.pending()) << c.what;
    }
    // The stop belongs to task bodies: the test thread never reads as stopped, even after two
    // cancels.
    EXPECT_FALSE(background_stop_requested()) << "the render thread is no task's";
}
