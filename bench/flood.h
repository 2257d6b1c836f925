#pragma once
// What a child's flood of output costs a window: the process's resident
// memory above what it held idle (at the peak, from a high-water mark
// reset before the flood, and once it is over), the longest main-loop
// step while the flood ran, and the application's Quit given in the middle
// of one.

#include <glib.h>

#include <chrono>
#include <fstream>
#include <string>

#include "base/process.h"
#include "main_loop_step.h"
#include "window_session.h"

namespace tessarin::bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when absent.
inline long resident_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string name(field);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
    return 0;
}

// Starts a new high-water mark of resident memory at what is resident now,
// so that VmHWM tells this flood's peak and not an earlier benchmark's.
inline bool reset_resident_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5\n";
    out.flush();
    return bool(out);
}

struct FloodFigures {
    double peak_above_idle_mib = 0;
    double after_above_idle_mib = 0;
    // The longest step by the wall clock, and in the main thread's processor
    // time (the wall figure also counts the waits for a processor on a
    // loaded machine).
    double longest_step_ms = 0;
    double longest_step_cpu_ms = 0;
};

// Measures from now, when the window is idle, until `done`: the flood is
// started by `start` and the loop is stepped until it is over.
template <typename Start, typename Done>
FloodFigures measure_flood(Start start, Done done) {
    FloodFigures figures;
    const long idle = resident_kib("VmRSS:");
    reset_resident_peak();
    start();
    while (!done()) {
        const Step step = step_main_loop(true);
        figures.longest_step_ms = std::max(figures.longest_step_ms, step.wall_ms);
        figures.longest_step_cpu_ms = std::max(figures.longest_step_cpu_ms, step.cpu_ms);
    }
    figures.peak_above_idle_mib = double(resident_kib("VmHWM:") - idle) / 1024;
    figures.after_above_idle_mib = double(resident_kib("VmRSS:") - idle) / 1024;
    return figures;
}

// The seconds from the application's Quit, given while `flood_seconds` of a
// flood started by `start` have run, until the application has shut down
// and no child it started is left. `children` is the count of children
// from before the flood.
template <typename Start>
double quit_during_flood(Session& session, Start start, double flood_seconds, size_t children) {
    using Clock = std::chrono::steady_clock;
    // Wakes every blocking step, so that the clock and the count are looked
    // at even when nothing else is left to run; a minute is the most waited.
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    start();
    const auto until = Clock::now() + std::chrono::duration<double>(flood_seconds);
    while (Clock::now() < until) step_main_loop(true);
    const auto quit = Clock::now();
    session.quit();
    while (base::live_children() > children && Clock::now() < quit + std::chrono::minutes(1))
        step_main_loop(true);
    g_source_remove(tick);
    return std::chrono::duration<double>(Clock::now() - quit).count();
}

}  // namespace tessarin::bench
