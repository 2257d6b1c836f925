// The asynchronous runtime: a child's 100 MB read through Subprocess on the
// main loop against `cat > /dev/null` of the same bytes (ratio, and the
// longest stall of the loop meanwhile), and small messages through the
// waking channel (latency from send to receipt, and wake-ups of an idle
// loop).

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long long BYTES = 100ll << 20;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The longest stall of the loop while `done` is false: how late a probe
// that asks to run every millisecond, above every other source, ran, by the
// clock and in the thread's CPU time. A loop waiting in poll for the child
// to write is idle, not stalled: the probe runs then.
struct Stall {
    double wall_ms = 0;
    double cpu_ms = 0;
};
Stall spin_measuring_stall(const std::function<bool()>& done) {
    struct Probe {
        Stall longest;
        Clock::time_point last = Clock::now();
        double last_cpu = thread_cpu_ms();
    } probe;
    const guint id = g_timeout_add_full(
        G_PRIORITY_HIGH, 1,
        [](gpointer data) -> gboolean {
            auto& p = *static_cast<Probe*>(data);
            const auto now = Clock::now();
            const double cpu = thread_cpu_ms();
            const double gap = std::chrono::duration<double, std::milli>(now - p.last).count() - 1.0;
            p.longest.wall_ms = std::max(p.longest.wall_ms, gap);
            p.longest.cpu_ms = std::max(p.longest.cpu_ms, cpu - p.last_cpu);
            p.last = now;
            p.last_cpu = cpu;
            return G_SOURCE_CONTINUE;
        },
        &probe, nullptr);
    while (!done()) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(id);
    return probe.longest;
}

void subprocess_read(benchmark::State& state) {
    const std::string produce = "head -c " + std::to_string(BYTES) + " /dev/zero";
    Stall stall;
    double ratio = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (std::system((produce + " | cat > /dev/null").c_str()) != 0) state.SkipWithError("cat failed");
        const double cat_time = seconds_since(start);

        tessarin::base::ProcessCommand command;
        command.program = "sh";
        command.args = {"-c", produce};
        long long got = 0;
        bool ended = false;
        tessarin::base::SubprocessHooks hooks;
        hooks.on_output = [&](std::string_view data, bool) { got += static_cast<long long>(data.size()); };
        hooks.on_exit = [&](const tessarin::base::SubprocessExit&) { ended = true; };
        start = Clock::now();
        auto process = tessarin::base::Subprocess::start(command, hooks);
        if (!process) {
            state.SkipWithError("could not start");
            break;
        }
        const Stall run = spin_measuring_stall([&] { return ended; });
        stall.wall_ms = std::max(stall.wall_ms, run.wall_ms);
        stall.cpu_ms = std::max(stall.cpu_ms, run.cpu_ms);
        const double ours = seconds_since(start);
        if (got != BYTES) state.SkipWithError("short read");
        ratio = ours / cat_time;
    }
    state.counters["ratio_to_cat"] = ratio;
    state.counters["longest_stall_ms"] = stall.wall_ms;
    state.counters["longest_stall_cpu_ms"] = stall.cpu_ms;
    state.SetBytesProcessed(state.iterations() * BYTES);
}

void channel_latency(benchmark::State& state) {
    constexpr int MESSAGES = 100000;
    double median_us = 0, idle_wakeups = 0;
    for (auto _ : state) {
        auto [sender, receiver] = tessarin::base::make_channel<Clock::time_point>();
        std::vector<double> latencies;
        latencies.reserve(MESSAGES);
        bool closed = false;
        receiver.watch(
            [&](Clock::time_point sent) {
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            },
            [&] { closed = true; });
        std::thread worker([s = std::move(sender)]() mutable {
            for (int i = 0; i < MESSAGES; ++i) {
                s.send(Clock::now());
                // Small messages now and then, as a worker sends them.
                if (i % 64 == 0) std::this_thread::yield();
            }
        });
        while (!closed) g_main_context_iteration(nullptr, TRUE);
        worker.join();
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
        median_us = latencies[latencies.size() / 2];
        // An idle loop with a watched channel: count the turns in 200 ms.
        auto [idle_sender, idle_receiver] = tessarin::base::make_channel<int>();
        idle_receiver.watch([](int) {});
        int turns = 0;
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < until)
            if (g_main_context_iteration(nullptr, FALSE))
                ++turns;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        idle_wakeups = turns * 5.0;
    }
    state.counters["median_latency_us"] = median_us;
    state.counters["idle_wakeups_per_s"] = idle_wakeups;
}

BENCHMARK(subprocess_read)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(channel_latency)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
