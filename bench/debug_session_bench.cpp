// The debugger's costs on the main thread, with real processes on the other
// end:
// - Step Over to Paused through the session against a bare client that
//   speaks the protocol in a blocking loop to the same adapter (debugpy;
//   lldb-vscode-14 when installed): "ratio" is session / bare;
// - with the fake adapter: 100,000 output events ("wakeups" that handled
//   them and the longest single dispatch, "stall_ms"), a 100,000-element
//   variables reply and a 10,000-frame stack ("stall_ms" of each).

#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "bare_dap_client.h"
#include "base/framing.h"
#include "base/process.h"
#include "debug/session.h"

namespace {

using namespace tessarin;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Built from the source tree's path, so the script is found whatever folder the benchmark runs
// from.
const std::string FAKE_ADAPTER = std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_dap_adapter.py";

// The process id keeps two runs at once apart, and a folder that already exists is no error, so
// each call within a run gives the same place.
std::filesystem::path scratch() {
    auto dir =
        std::filesystem::temp_directory_path() / ("tessarin-debug-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Spins the default context until `done` or a minute has passed; gives the
// longest single iteration and how many iterations did something.
struct Spin {
    double stall_ms = 0;
    int busy = 0;
};
template <typename Done>
Spin spin_until(Done done) {
    Spin spin;
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    // The result does not tell a finished wait from one that ran out of time; start() tests its
    // own result afterwards for that reason.
    while (!done() && Clock::now() < deadline) {
        const auto start = Clock::now();
        // Polling without blocking keeps idle waiting out of the stall figure: an iteration that
        // dispatched nothing is not counted and only sleeps 200 microseconds.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(200);
            continue;
        }
        ++spin.busy;
        spin.stall_ms =
            std::max(spin.stall_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return spin;
}

// Takes the place of the real window: it counts output events, lets the other events pass and
// shows nothing, so no widget work enters the figures.
class Window : public debug::DebugWindow {
public:
    long outputs = 0;
    void on_session_event(debug::DebugSession&, const debug::SessionEvent& event) override {
        if (std::holds_alternative<debug::OutputEvent>(event)) ++outputs;
    }
    void show_status_message(const std::string&) override {}
};

// Turns the asynchronous start into a blocking call by spinning the main loop until the callback
// has run. Gives null when the start failed or a minute went by.
std::shared_ptr<debug::DebugSession> start(const debug::Adapter& adapter, const debug::Launch& launch,
                                           const debug::BreakpointTable& breakpoints,
                                           const std::shared_ptr<Window>& window) {
    std::optional<debug::StartResult> result;
    debug::SessionSetup setup;
    setup.registry = std::make_shared<debug::DapClientRegistry>();
    debug::start_debug_session(adapter, launch, scratch(), breakpoints, window, setup,
                               [&](debug::StartResult r) { result = std::move(r); });
    spin_until([&] { return result.has_value(); });
    // The first test is for a callback that never came, the second for a start that reported
    // failure; only then is the session itself taken out.
    return result && *result ? **result : nullptr;
}

// Each call overwrites the same script.json, so a script lasts until the next call. The temporary
// stream closes at the end of its statement, which puts the whole script on disk before an adapter
// can be started on it.
debug::Adapter fake(const json& script) {
    const auto path = scratch() / "script.json";
    std::ofstream(path) << script.dump();
    return {{"python3", FAKE_ADAPTER, path.string(), (scratch() / "adapter.log").string()},
            debug::AdapterKind::Gdb};
}

// The handshake that the scripts here begin with; callers append their own steps after the launch
// reply. The double braces matter: a list of pairs led by strings becomes a JSON object, so each
// step is one object in the array.
json opening() {
    return json::array({{{"expect", "initialize"}},
                        {{"reply", {{"supportsConfigurationDoneRequest", true}}}},
                        {{"event", "initialized"}},
                        {{"expect", "launch"}, {"answer_others", true}},
                        {{"reply", nullptr}}});
}

void BM_DebugOutputBurst(benchmark::State& state) {
    for (auto _ : state) {
        auto window = std::make_shared<Window>();
        auto script = opening();
        script.push_back({{"burst", 100000}});
        script.push_back({{"answer_rest", true}});
        auto session = start(fake(script), {}, {}, window);
        if (!session) return state.SkipWithError("no session");
        // The figures cover this spin alone; iterations run inside start() are in neither counter.
        const Spin spin = spin_until([&] { return window->outputs == 100000; });
        state.counters["wakeups"] = spin.busy;
        state.counters["stall_ms"] = spin.stall_ms;
    }
}
BENCHMARK(BM_DebugOutputBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DebugLargeReplies(benchmark::State& state) {
    // Both large values are built ahead of the timed loop, so making them is not part of the
    // measured time.
    json variables = json::array();
    for (int i = 0; i < 100000; ++i)
        variables.push_back(
            {{"name", "v" + std::to_string(i)}, {"value", "1"}, {"type", "int"}, {"variablesReference", 0}});
    json frames = json::array();
    for (int i = 0; i < 10000; ++i)
        frames.push_back({{"id", i}, {"name", "f"}, {"line", i}, {"source", {{"path", "/nonexistent/f.c"}}}});
    for (auto _ : state) {
        auto window = std::make_shared<Window>();
        auto script = opening();
        script.push_back({{"expect", "variables"}});
        script.push_back({{"reply", {{"variables", variables}}}});
        // The stop is scripted after the variables reply, so the first spin below waits for the
        // variables and the second for the stack.
        script.push_back({{"event", "stopped"}, {"body", {{"reason", "breakpoint"}}}});
        script.push_back({{"expect", "stackTrace"}});
        script.push_back({{"reply", {{"stackFrames", frames}}}});
        script.push_back({{"answer_rest", true}});
        auto session = start(fake(script), {}, {}, window);
        if (!session) return state.SkipWithError("no session");
        // The outer optional says that the callback has run, the inner one is what it delivered.
        // Waiting on the outer one ends the spin even when no rows came.
        std::optional<std::optional<std::vector<debug::DebugVariable>>> rows;
        debug::load_variables(session, 1, [&](auto r) { rows = std::move(r); });
        const Spin variables_spin = spin_until([&] { return rows.has_value(); });
        const Spin stack_spin =
            spin_until([&] { return std::holds_alternative<debug::Paused>(session->state()); });
        state.counters["variables_stall_ms"] = variables_spin.stall_ms;
        state.counters["stack_stall_ms"] = stack_spin.stall_ms;
    }
}
BENCHMARK(BM_DebugLargeReplies)->Unit(benchmark::kMillisecond)->Iterations(1);

struct RealAdapter {
    debug::Adapter adapter;
    std::string program;
    std::filesystem::path source;
};

RealAdapter debugpy_program() {
    const auto source = scratch() / "step.py";
    std::string text = "x = 0\n";
    for (int i = 0; i < 200; ++i) text += "x += 1\n";
    std::ofstream(source) << text;
    // The search is held to the system folders, so a python3 elsewhere on PATH, such as a virtual
    // environment's, is not picked. With -P, Python leaves the current folder off its module path.
    auto python = base::find_program("python3", "/usr/bin:/bin");
    return {
        {{python ? python->string() : "python3", "-P", "-m", "debugpy.adapter"}, debug::AdapterKind::Debugpy},
        "step.py",
        source};
}

// Steps `steps` times through the session and through the bare client;
// both stop at line 2 first.
void step_over(benchmark::State& state, const RealAdapter& real, int steps) {
    double session_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        auto window = std::make_shared<Window>();
        debug::Launch launch;
        launch.program = real.program;
        auto session = start(real.adapter, launch, {{real.source, {2}}}, window);
        if (!session) return state.SkipWithError("no session");
        // Reaching the first stop is left out of the time, which starts at the first step.
        spin_until([&] { return std::holds_alternative<debug::Paused>(session->state()); });
        auto begin = Clock::now();
        for (int i = 0; i < steps; ++i) {
            debug::run_debug_command(session, "next", window);
            // This relies on the command having left the Paused state by the time it returns; were
            // the old stop still in place, the wait would end at once and the step would count as
            // nearly nothing.
            spin_until([&] { return std::holds_alternative<debug::Paused>(session->state()); });
        }
        session_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / steps;
        bool stopped = false;
        // The session is ended before the bare client starts, so that the two debuggees do not
        // compete for the processor during the second measurement.
        debug::stop_debug_session(session, [&] { stopped = true; });
        spin_until([&] { return stopped; });
        session.reset();

        bare_ms = bench::bare_step_over_ms(real.adapter, launch, real.source, scratch(), steps);
    }
    state.counters["session_ms"] = session_ms;
    state.counters["bare_ms"] = bare_ms;
    // With 6 ms a step through the session and 4 ms bare, the ratio is 1.5; a bare time of zero
    // gives 0 instead of a division by zero.
    state.counters["ratio"] = bare_ms > 0 ? session_ms / bare_ms : 0;
}

void BM_DebugpyStepOver(benchmark::State& state) {
    step_over(state, debugpy_program(), 20);
}
// One iteration is fixed because each starts adapters and takes all its steps; the library would
// otherwise choose the number of repeats itself.
BENCHMARK(BM_DebugpyStepOver)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LldbStepOver(benchmark::State& state) {
    if (!base::find_program("lldb-vscode-14")) return state.SkipWithError("lldb-vscode-14 is not installed");
    const auto source = scratch() / "step.c";
    std::string text = "int main(void) {\n    volatile int x = 0;\n";
    for (int i = 0; i < 200; ++i) text += "    x += 1;\n";
    text += "    return 0;\n}\n";
    std::ofstream(source) << text;
    base::ProcessCommand cc;
    cc.program = "cc";
    // Debug information gives the adapter its line table, and no optimisation keeps each statement
    // a separate place to stop.
    cc.args = {"-g", "-O0", "-o", (scratch() / "step").string(), source.string()};
    // An empty result means that cc could not be run; a wait status of 0 means that it exited
    // normally with code 0.
    if (auto built = base::run_process(cc); !built || built->wait_status != 0)
        return state.SkipWithError("cc failed");
    step_over(state, {{{"lldb-vscode-14"}, debug::AdapterKind::Lldb}, "step", source}, 20);
}
BENCHMARK(BM_LldbStepOver)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
