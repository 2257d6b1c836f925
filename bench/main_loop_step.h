#pragma once
// One iteration of the default main loop, timed without its wait: what a
// "longest main-loop step" figure means is the time the main thread was
// busy and so could not draw or answer a key, not the time it slept in
// poll waiting for a worker's result.

#include <glib.h>

#include <chrono>
#include <vector>

namespace tessarin::bench {

// Runs one iteration (blocking in poll only when `may_block`) and gives the
// milliseconds spent preparing, checking and dispatching.
inline double step_main_loop(bool may_block) {
    using Clock = std::chrono::steady_clock;
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return 0;
    double busy = 0;
    auto start = Clock::now();
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(32);
    gint timeout = 0;
    gint count = 0;
    while ((count = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()))) >
           gint(fds.size()))
        fds.resize(std::size_t(count));
    busy += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!may_block) timeout = 0;
    g_main_context_get_poll_func(context)(fds.data(), guint(count), timeout);
    start = Clock::now();
    if (g_main_context_check(context, priority, fds.data(), count)) g_main_context_dispatch(context);
    busy += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    g_main_context_release(context);
    return busy;
}

}  // namespace tessarin::bench
