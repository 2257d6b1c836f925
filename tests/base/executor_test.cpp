/*
 * Checks that blocked long jobs cannot starve a short one, and that a job cancelled beforehand
 * reports its fate without running. The long jobs are parked on a shared gate, which opens only
 * after the short job's answer has been awaited.
 */
#include "base/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/main_loop.h"
#include "support/home.h"

using namespace tessarin;

namespace {

// Holds every job that waits on it until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate lets a job that arrives after the release pass straight through.
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

TEST(Executor, BlockedLongJobsNeverHoldUpAShortOne) {
    auto gate = std::make_shared<Gate>();
    // With 8 hardware threads this makes 18 jobs, more than a pool sized by the processor could
    // run at once.
    const int blocked = int(std::thread::hardware_concurrency()) * 2 + 2;
    std::atomic<int> finished{0};
    for (int i = 0; i < blocked; ++i)
        base::submit_job(base::Pool::Long, [gate, &finished] {
            gate->wait();
            ++finished;
        });
    std::optional<int> answer;
    base::run_in_thread<int>([] { return 42; }, [&](base::Result<int> r) { answer = r.value_or(-1); },
                             base::Pool::Short);
    EXPECT_TRUE(test::run_until([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, 42);
    // Long jobs get threads of their own too: none waits behind another.
    EXPECT_GE(base::pool_threads(base::Pool::Long), blocked);
    gate->release();
    // The jobs hold `finished` by reference, so the test waits for the last of them before its
    // locals go.
    EXPECT_TRUE(test::run_until([&] { return finished.load() == blocked; }));
}

TEST(Executor, AJobWhoseTokenWasCancelledIsSkippedAndSaysSo) {
    base::Cancellable token;
    token.cancel();
    bool ran = false;
    std::optional<base::Status> outcome;
    base::run_in_thread([&] { ran = true; }, [&](base::Status s) { outcome = s; }, base::Pool::Long, token);
    ASSERT_TRUE(test::run_until([&] { return outcome.has_value(); }));
    EXPECT_FALSE(ran);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().kind, base::ErrorKind::Cancelled);
}
