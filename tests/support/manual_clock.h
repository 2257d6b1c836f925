#pragma once
// A clock for main-loop timers that moves only when a test moves it.

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/clock.h"

namespace tessarin::test {

// Installed for its lifetime: every Timeout, run_after and child grace
// period made meanwhile waits for advance() instead of the real time.
// Timers made on it that are still waiting when it goes never fire.
class ManualClock : public base::TimerClock {
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    GSource* timeout_source(guint ms) override;

    // Moves the clock on by `by`. Every timer that falls due on the way
    // fires on the main context in the order of its due time, and what is
    // ready on the context after each (idle work it queued) runs too.
    void advance(std::chrono::milliseconds by);
    // Timers waiting on this clock.
    size_t pending() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tessarin::test
