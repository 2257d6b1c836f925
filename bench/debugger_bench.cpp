// The debugger in a real window, timing what a user waits for:
// - Step Over (F10) from the key until the Debug page holds the new stack
//   and variables, against the adapter's own time for the step read from
//   its log (debugpy; lldb-vscode-14 when installed): "ratio" is the median
//   over rounds of window / adapter, with its spread ("ratio_min",
//   "ratio_max"), each round printed, and the longest main-loop stall of
//   the steps ("stall_ms");
// - the longest main-loop stall ("stall_ms") while a 100,000-element
//   variable is expanded, while 1,000,000 console lines arrive (with the
//   console's bytes kept, "console_mb"), and for a breakpoint toggled in a
//   1,000,000-line file;
// - an adapter printing 1 GB of output events (one line each) to a window:
//   resident memory above idle at the peak and after, the longest
//   main-loop step, and the time from the application's Quit, given 3 s
//   into another such flood, until it has shut down with no child left
//   (the goals: under 300 MB, under 100 ms, within 2 s);
// - a stop whose Locals and Arguments each hold 1,000,000 variables, from
//   the start until the Debug page has both replies: resident memory above
//   idle at the peak and after, and the longest main-loop step.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "adapter_log.h"
#include "bare_dap_client.h"
#include "base/process.h"
#include "debug/records.h"
#include "editor/debug/breakpoints.h"
#include "editor/view/document.h"
#include "flood.h"
#include "main_loop_step.h"
#include "ui/debug/breakpoints.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/debugger.h"
#include "ui/window/window_shell.h"
#include "window_session.h"

namespace {

using namespace tessarin;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::filesystem::path scratch() {
    auto dir =
        std::filesystem::temp_directory_path() / ("tessarin-debugger-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Spins the default context until `done` or a minute has passed; gives the
// longest single iteration. Between iterations it waits in poll, as the
// program's own loop does, so that a reply is taken the moment it is
// posted rather than when a sleep runs out.
template <typename Done>
double spin_until(Done done) {
    double stall_ms = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!done() && Clock::now() < deadline)
        stall_ms = std::max(stall_ms, bench::step_main_loop(true, 100).wall_ms);
    return stall_ms;
}

double spin_until_idle() {
    double stall_ms = 0;
    for (;;) {
        const auto start = Clock::now();
        if (!g_main_context_iteration(nullptr, FALSE)) return stall_ms;
        stall_ms =
            std::max(stall_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
}

bool paused(ui::MainWindow* window) {
    auto session = ui::window_debug_session(window);
    return session && std::holds_alternative<debug::Paused>(session->state());
}

struct Program {
    debug::Adapter adapter;
    std::string program;
    std::filesystem::path source;
};

// Where the adapter keeps the log the step's own time is read from.
enum class AdapterLog { DebugpyFolder, LldbFifo };

constexpr int STEP_ROUNDS = 5;
constexpr int STEPS_PER_ROUND = 20;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The adapter's log for one run: asked for before the adapter starts,
// read once it is over.
class AdapterLogging {
public:
    AdapterLogging(AdapterLog kind, const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (kind == AdapterLog::DebugpyFolder) {
            g_setenv("DEBUGPY_LOG_DIR", folder.c_str(), TRUE);
        } else {
            tap_.emplace(folder / "lldb.log");
            g_setenv("LLDBVSCODE_LOG", (folder / "lldb.log").c_str(), TRUE);
        }
    }
    // The adapter has started: later children log nothing.
    void started() {
        g_unsetenv("DEBUGPY_LOG_DIR");
        g_unsetenv("LLDBVSCODE_LOG");
    }
    std::vector<bench::LoggedMessage> messages() {
        return tap_ ? tap_->messages() : bench::read_debugpy_log(folder_);
    }

private:
    std::filesystem::path folder_;
    std::optional<bench::FifoLogTap> tap_;
};

// Each round's client time over the adapter's own time, printed; steps the
// adapter's log lost count on neither side.
std::vector<double> round_ratios(const std::string& label, const std::vector<double>& client_ms,
                                 const std::vector<std::optional<double>>& adapter_ms,
                                 std::vector<double>* client_per_step = nullptr,
                                 std::vector<double>* adapter_per_step = nullptr) {
    std::vector<double> ratios;
    for (int r = 0; r < STEP_ROUNDS; ++r) {
        double c = 0, a = 0;
        int counted = 0;
        for (int i = r * STEPS_PER_ROUND; i < (r + 1) * STEPS_PER_ROUND && size_t(i) < adapter_ms.size();
             ++i) {
            if (!adapter_ms[size_t(i)]) continue;
            c += client_ms[size_t(i)];
            a += *adapter_ms[size_t(i)];
            ++counted;
        }
        if (counted == 0 || a <= 0) continue;
        ratios.push_back(c / a);
        if (client_per_step) client_per_step->push_back(c / counted);
        if (adapter_per_step) adapter_per_step->push_back(a / counted);
        fmt::print(stderr, "{} round {}: {:.2f} ms, adapter {:.2f} ms per step ({} steps), ratio {:.2f}\n",
                   label, r + 1, c / counted, a / counted, counted, ratios.back());
    }
    return ratios;
}

// Step Over in a shown window, timed from the key until the Debug page
// holds the new stop (stack moved, no request of the editor unanswered,
// nothing left to do on the main loop), the next key once the window has
// drawn it, against the adapter's own time for
// the same step read from its log. Rounds of STEPS_PER_ROUND steps in one
// session; each round's ratio is its window time over its adapter time.
// The same steps by a bare blocking client asking the same requests give
// the least any client on these pipes waits ("bare_ratio").
void step_over(benchmark::State& state, const Program& real, AdapterLog log_kind) {
    const std::string name = log_kind == AdapterLog::DebugpyFolder ? "debugpy" : "lldb-vscode-14";
    std::vector<double> ratios, bare_ratios, window_per_step, adapter_per_step;
    std::string requests;
    for (auto _ : state) {
        debug::Launch launch;
        launch.program = real.program;
        launch.build_first = false;
        AdapterLogging logging(log_kind, scratch() / (name + "-log"));
        std::vector<double> window_ms;
        double stall_ms = 0;
        {
            bench::Session session("");
            ui::MainWindow* window = session.window();
            gtk_window_present(GTK_WINDOW(window));
            ui::breakpoints(window)[real.source] = {2};
            ui::begin_debug_session(window, real.adapter, launch, scratch());
            logging.started();
            if (spin_until([&] { return paused(window); }); !paused(window))
                return state.SkipWithError("no stop");
            ui::DebugPage* page = ui::find_debug_page(window);
            auto settled = [&](uint32_t before) {
                auto s = ui::window_debug_session(window);
                return s && std::holds_alternative<debug::Paused>(s->state()) && !page->frames.empty() &&
                       page->frames.front().line != before && s->client().pending() == 0 &&
                       !g_main_context_pending(nullptr);
            };
            // A user presses the next key after seeing the stop: the window
            // draws it before the next key, outside the time of either step.
            // Keys pressed back to back would have the last stop's frame drawn
            // in the middle of the next step, holding its replies back.
            int drawn = 0;
            GdkFrameClock* frame_clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
            const gulong after_paint = g_signal_connect(
                frame_clock, "after-paint",
                G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &drawn);
            auto let_it_draw = [&] {
                const int seen = drawn;
                const auto until = Clock::now() + std::chrono::milliseconds(100);
                spin_until([&] { return drawn > seen || Clock::now() > until; });
            };
            // The first stop's own loading is over before the first key.
            spin_until([&] { return settled(0); });
            let_it_draw();
            for (int i = 0; i < STEP_ROUNDS * STEPS_PER_ROUND; ++i) {
                const uint32_t before = page->frames.front().line;
                const auto begin = Clock::now();
                g_action_group_activate_action(G_ACTION_GROUP(window), "debug-step-over", nullptr);
                stall_ms = std::max(stall_ms, spin_until([&] { return settled(before); }));
                window_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                let_it_draw();
            }
            g_signal_handler_disconnect(frame_clock, after_paint);
            g_action_group_activate_action(G_ACTION_GROUP(window), "debug-stop", nullptr);
            spin_until([&] { return !ui::window_debug_session(window); });
        }
        const std::vector<bench::LoggedMessage> log = logging.messages();
        const std::vector<std::optional<double>> adapter_ms = bench::adapter_step_ms(log);
        if (adapter_ms.size() != window_ms.size())
            return state.SkipWithError(
                fmt::format("the adapter's log has {} steps of {}", adapter_ms.size(), window_ms.size())
                    .c_str());
        if (auto per_step = bench::requests_per_step(log); per_step.size() > 1) requests = per_step[1];
        ratios = round_ratios(name + " window", window_ms, adapter_ms, &window_per_step, &adapter_per_step);

        AdapterLogging bare_logging(log_kind, scratch() / (name + "-bare-log"));
        const std::vector<double> bare_ms = bench::bare_step_with_variables_ms(
            real.adapter, launch, real.source, scratch(), STEP_ROUNDS * STEPS_PER_ROUND);
        bare_logging.started();
        bare_ratios = round_ratios(name + " bare", bare_ms, bench::adapter_step_ms(bare_logging.messages()));

        double load[1] = {0};
        getloadavg(load, 1);
        fmt::print(stderr, "{}: requests after a step: {}; load average {:.1f}\n", name, requests, load[0]);
        state.counters["stall_ms"] = stall_ms;
        state.counters["load"] = load[0];
    }
    state.counters["window_ms"] = median(window_per_step);
    state.counters["adapter_ms"] = median(adapter_per_step);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["bare_ratio"] = median(bare_ratios);
}

void BM_DebuggerWindowStepDebugpy(benchmark::State& state) {
    const auto source = scratch() / "wstep.py";
    std::string text = "x = 0\n";
    for (int i = 0; i < 200; ++i) text += "x += 1\n";
    std::ofstream(source) << text;
    auto python = base::find_program("python3", "/usr/bin:/bin");
    step_over(state,
              {{{python ? python->string() : "python3", "-P", "-m", "debugpy.adapter"},
                debug::AdapterKind::Debugpy},
               "wstep.py",
               source},
              AdapterLog::DebugpyFolder);
}
BENCHMARK(BM_DebuggerWindowStepDebugpy)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DebuggerWindowStepLldb(benchmark::State& state) {
    if (!base::find_program("lldb-vscode-14")) return state.SkipWithError("lldb-vscode-14 is not installed");
    const auto source = scratch() / "wstep.c";
    std::string text = "int main(void) {\n    volatile int x = 0;\n";
    for (int i = 0; i < 200; ++i) text += "    x += 1;\n";
    text += "    return 0;\n}\n";
    std::ofstream(source) << text;
    base::ProcessCommand cc;
    cc.program = "cc";
    cc.args = {"-g", "-O0", "-o", (scratch() / "wstep").string(), source.string()};
    if (auto built = base::run_process(cc); !built || built->wait_status != 0)
        return state.SkipWithError("cc failed");
    step_over(state, {{{"lldb-vscode-14"}, debug::AdapterKind::Lldb}, "wstep", source}, AdapterLog::LldbFifo);
}
BENCHMARK(BM_DebuggerWindowStepLldb)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DebuggerExpandLargeVariable(benchmark::State& state) {
    std::vector<debug::DebugVariable> rows;
    for (int i = 0; i < 100000; ++i) rows.push_back({"v" + std::to_string(i), std::to_string(i), "int", 0});
    for (auto _ : state) {
        bench::Session session("");
        ui::DebugPage& page = ui::get_debug_page(session.window());
        ui::window_shell(session.window()).show_page(ui::DEBUG_PAGE_ID);
        spin_until_idle();
        // A reply's rows are moved in, not copied.
        auto reply = rows;
        const auto start = Clock::now();
        ui::fill_variables(page.variables_root.get(), std::move(reply));
        const double fill_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["stall_ms"] = std::max(fill_ms, spin_until_idle());
    }
}
BENCHMARK(BM_DebuggerExpandLargeVariable)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DebuggerMillionConsoleLines(benchmark::State& state) {
    std::string burst;
    for (int i = 0; i < 10000; ++i) burst += "output line " + std::to_string(i) + "\n";
    for (auto _ : state) {
        bench::Session session("");
        ui::DebugPage& page = ui::get_debug_page(session.window());
        ui::window_shell(session.window()).show_page(ui::DEBUG_PAGE_ID);
        spin_until_idle();
        double stall_ms = 0;
        for (int b = 0; b < 100; ++b) {
            // One burst of events: many appends, one insert.
            for (size_t at = 0; at < burst.size(); at += 1700)
                ui::append_console(page, std::string_view(burst).substr(at, 1700));
            stall_ms = std::max(stall_ms, spin_until_idle());
        }
        state.counters["stall_ms"] = stall_ms;
        state.counters["console_mb"] = double(page.feed.bytes()) / (1 << 20);
    }
}
BENCHMARK(BM_DebuggerMillionConsoleLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DebuggerToggleInMillionLines(benchmark::State& state) {
    std::string text;
    text.reserve(12'000'000);
    for (int i = 0; i < 1'000'000; ++i) text += "line " + std::to_string(i) + "\n";
    for (auto _ : state) {
        bench::Session session(text);
        // A file's breakpoints are read back and recorded after the toggle.
        editor::document(session.view()).file_path = scratch() / "big.txt";
        spin_until_idle();
        const auto start = Clock::now();
        editor::toggle_breakpoint(session.view(), 500'000);
        const double toggle_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["stall_ms"] = std::max(toggle_ms, spin_until_idle());
    }
}
BENCHMARK(BM_DebuggerToggleInMillionLines)->Unit(benchmark::kMillisecond)->Iterations(1);

const std::string FAKE_ADAPTER = std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_dap_adapter.py";
constexpr const char* FLOOD_END = "the flood is over";

// An adapter that starts at once, sends output events of one 100-byte line
// each until `bytes` of frames went out, then a last line, and ends its
// program.
debug::Adapter flooding_adapter(size_t bytes, const std::string& name) {
    const json script = json::array(
        {{{"expect", "initialize"}},
         {{"reply", {{"supportsConfigurationDoneRequest", true}}}},
         {{"event", "initialized"}},
         {{"expect", "launch"}, {"answer_others", true}},
         {{"reply", nullptr}},
         {{"output_flood", bytes}},
         {{"event", "output"}, {"body", {{"category", "stdout"}, {"output", std::string(FLOOD_END) + "\n"}}}},
         {{"event", "exited"}, {"body", {{"exitCode", 0}}}},
         {{"event", "terminated"}},
         {{"answer_rest", true}}});
    const auto path = scratch() / (name + ".json");
    std::ofstream(path) << script.dump();
    auto python = base::find_program("python3", "/usr/bin:/bin");
    return {{python ? python->string() : "python3", FAKE_ADAPTER, path.string(),
             (scratch() / (name + ".log")).string()},
            debug::AdapterKind::Gdb};
}

void BM_DebuggerConsoleGigabyte(benchmark::State& state) {
    if (!gtk_init_check())
        return state.SkipWithError("needs a display: run under tests/support/run-under-display");
    constexpr size_t BYTES = 1'000'000'000;
    bench::FloodFigures figures;
    double quit_s = 0;
    double console_mib = 0;
    double dropped_mib = 0;
    for (auto _ : state) {
        {
            bench::Session session("");
            ui::MainWindow* window = session.window();
            ui::DebugPage& page = ui::get_debug_page(window);
            ui::window_shell(window).show_page(ui::DEBUG_PAGE_ID);
            gtk_window_present(GTK_WINDOW(window));
            spin_until_idle();
            debug::Launch launch;
            launch.build_first = false;
            std::shared_ptr<debug::DebugSession> seen;
            const auto give_up = Clock::now() + std::chrono::hours(1);
            figures = bench::measure_flood(
                [&] { ui::begin_debug_session(window, flooding_adapter(BYTES, "flood"), launch, scratch()); },
                [&] {
                    if (!seen) seen = ui::window_debug_session(window);
                    const bool over = seen && seen->ended() && page.pending.empty() && !page.flush_queued;
                    return over || Clock::now() > give_up;
                });
            if (!seen || !seen->ended()) return state.SkipWithError("the session did not end within an hour");
            if (ui::console_text(page).find(FLOOD_END) == std::string::npos)
                return state.SkipWithError("the console did not get the last line");
            console_mib = double(page.feed.bytes()) / (1 << 20);
            dropped_mib = double(page.dropped_bytes) / (1 << 20);
        }
        const size_t children = base::live_children();
        bench::Session session("");
        ui::MainWindow* window = session.window();
        ui::get_debug_page(window);
        ui::window_shell(window).show_page(ui::DEBUG_PAGE_ID);
        gtk_window_present(GTK_WINDOW(window));
        spin_until_idle();
        debug::Launch launch;
        launch.build_first = false;
        quit_s = bench::quit_during_flood(
            session,
            [&] { ui::begin_debug_session(window, flooding_adapter(BYTES, "quit"), launch, scratch()); }, 3,
            children);
    }
    state.counters["peak_above_idle_mib"] = figures.peak_above_idle_mib;
    state.counters["after_above_idle_mib"] = figures.after_above_idle_mib;
    state.counters["longest_step_ms"] = figures.longest_step_ms;
    state.counters["longest_step_cpu_ms"] = figures.longest_step_cpu_ms;
    state.counters["console_mib"] = console_mib;
    state.counters["dropped_mib"] = dropped_mib;
    state.counters["quit_s"] = quit_s;
}
BENCHMARK(BM_DebuggerConsoleGigabyte)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// An adapter that stops at once in one frame whose Locals and Arguments
// each hold `count` variables.
debug::Adapter variables_flood_adapter(size_t count, const std::filesystem::path& log) {
    const json script = json::array(
        {{{"expect", "initialize"}},
         {{"reply", {{"supportsConfigurationDoneRequest", true}}}},
         {{"event", "initialized"}},
         {{"expect", "launch"}, {"answer_others", true}},
         {{"reply", nullptr}},
         {{"event", "stopped"}, {"body", {{"reason", "breakpoint"}, {"threadId", 1}}}},
         {{"expect", "stackTrace"}},
         {{"reply", {{"stackFrames", json::array({{{"id", 1}, {"name", "main"}, {"line", 1}}})}}}},
         {{"expect", "scopes"}},
         {{"reply",
           {{"scopes", json::array({{{"name", "Locals"}, {"variablesReference", 11}},
                                    {{"name", "Arguments"}, {"variablesReference", 12}}})}}}},
         {{"expect", "variables"}},
         {{"variables_reply", count}},
         {{"expect", "variables"}},
         {{"variables_reply", count}},
         {{"answer_rest", true}}});
    const auto path = scratch() / "variables-flood.json";
    std::ofstream(path) << script.dump();
    auto python = base::find_program("python3", "/usr/bin:/bin");
    return {{python ? python->string() : "python3", FAKE_ADAPTER, path.string(), log.string()},
            debug::AdapterKind::Gdb};
}

void BM_DebuggerVariablesFlood(benchmark::State& state) {
    if (!gtk_init_check())
        return state.SkipWithError("needs a display: run under tests/support/run-under-display");
    constexpr size_t COUNT = 1'000'000;
    bench::FloodFigures figures;
    for (auto _ : state) {
        bench::Session session("");
        ui::MainWindow* window = session.window();
        ui::window_shell(window).show_page(ui::DEBUG_PAGE_ID);
        gtk_window_present(GTK_WINDOW(window));
        spin_until_idle();
        debug::Launch launch;
        launch.build_first = false;
        const auto log = scratch() / "variables-flood.log";
        std::filesystem::remove(log);
        // Both variables requests went out and were answered, and the page
        // has nothing left to put in.
        auto answered = [&] {
            auto s = ui::window_debug_session(window);
            if (!s || !std::holds_alternative<debug::Paused>(s->state()) || s->client().pending() != 0)
                return false;
            std::ifstream in(log);
            int asked = 0;
            for (std::string line; std::getline(in, line);)
                asked += line.find(R"("command":"variables")") != std::string::npos;
            return asked == 2 && !g_main_context_pending(nullptr);
        };
        const auto give_up = Clock::now() + std::chrono::minutes(10);
        figures = bench::measure_flood(
            [&] { ui::begin_debug_session(window, variables_flood_adapter(COUNT, log), launch, scratch()); },
            [&] { return answered() || Clock::now() > give_up; });
        if (!answered()) return state.SkipWithError("the variables did not come within ten minutes");
        g_action_group_activate_action(G_ACTION_GROUP(window), "debug-stop", nullptr);
        spin_until([&] { return !ui::window_debug_session(window); });
    }
    state.counters["peak_above_idle_mib"] = figures.peak_above_idle_mib;
    state.counters["after_above_idle_mib"] = figures.after_above_idle_mib;
    state.counters["longest_step_ms"] = figures.longest_step_ms;
    state.counters["longest_step_cpu_ms"] = figures.longest_step_cpu_ms;
}
BENCHMARK(BM_DebuggerVariablesFlood)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
