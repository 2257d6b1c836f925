#include "base/clock.h"

#include <atomic>

namespace tessarin::base {

namespace {
// Timers may be made on workers (run_after), so the pointer is atomic.
std::atomic<TimerClock*> installed{nullptr};
}  // namespace

void set_timer_clock(TimerClock* clock) {
    installed.store(clock);
}

GSource* new_timeout_source(guint ms) {
    // No delay is no time to wait for: slices of work at a priority of their
    // own run on as they do without a clock of the tests'.
    if (ms == 0) return g_timeout_source_new(0);
    if (TimerClock* clock = installed.load()) return clock->timeout_source(ms);
    return g_timeout_source_new(ms);
}

}  // namespace tessarin::base
