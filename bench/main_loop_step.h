#pragma once
// One iteration of the default main loop, timed without its wait: what a
// "longest main-loop step" figure means is the time the main thread was
// busy and so could not draw or answer a key, not the time it slept in
// poll waiting for a worker's result.

#include <glib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tessarin::bench {

inline double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The milliseconds one iteration spent preparing, checking and
// dispatching, by the wall clock and in the main thread's processor time
// (on a loaded machine the first also counts the waits for a processor).
struct Step {
    double wall_ms = 0;
    double cpu_ms = 0;
};

// Runs one iteration, blocking in poll only when `may_block`, and then for
// `max_wait_ms` at most when that is not negative.
inline Step step_main_loop(bool may_block, gint max_wait_ms = -1) {
    using Clock = std::chrono::steady_clock;
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return {};
    double busy = 0;
    double cpu = 0;
    auto start = Clock::now();
    double cpu_start = thread_cpu_ms();
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(32);
    gint timeout = 0;
    gint count = 0;
    while ((count = g_main_context_query(context, priority, &timeout, fds.data(), gint(fds.size()))) >
           gint(fds.size()))
        fds.resize(std::size_t(count));
    busy += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    cpu += thread_cpu_ms() - cpu_start;
    if (!may_block) timeout = 0;
    if (max_wait_ms >= 0 && (timeout < 0 || timeout > max_wait_ms)) timeout = max_wait_ms;
    g_main_context_get_poll_func(context)(fds.data(), guint(count), timeout);
    start = Clock::now();
    cpu_start = thread_cpu_ms();
    if (g_main_context_check(context, priority, fds.data(), count)) g_main_context_dispatch(context);
    busy += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    cpu += thread_cpu_ms() - cpu_start;
    g_main_context_release(context);
    return {busy, cpu};
}

// Spins the loop until `done`, giving the longest time one iteration took
// (its wait included); `cpu`, when given, gets the longest in the main
// thread's processor time, which a loaded machine does not stretch.
template <typename Done>
double spin_until(Done done, double* cpu = nullptr) {
    using Clock = std::chrono::steady_clock;
    double longest = 0;
    while (!done()) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        g_main_context_iteration(nullptr, TRUE);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (cpu) *cpu = std::max(*cpu, thread_cpu_ms() - cpu_start);
    }
    return longest;
}

}  // namespace tessarin::bench
