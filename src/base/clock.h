#pragma once
// The clock behind every main-loop timer: Timeout, run_after, and a child's
// grace period and time limit. The program runs on GLib's monotonic clock;
// tests install a clock of their own and move it on by hand, so that what
// happens after a delay is checked without waiting for it.

#include <glib.h>

namespace tessarin::base {

class TimerClock {
public:
    virtual ~TimerClock() = default;
    // A new, unattached source that becomes ready `ms` milliseconds from now
    // on this clock, and every `ms` after that while its callback returns
    // G_SOURCE_CONTINUE.
    virtual GSource* timeout_source(guint ms) = 0;
};

// Installs `clock` for the timers made from now on; nullptr puts GLib's
// back. A timer keeps the clock it was made on.
void set_timer_clock(TimerClock* clock);

// A timeout source on the installed clock; one of no delay always on GLib's.
GSource* new_timeout_source(guint ms);

}  // namespace tessarin::base
