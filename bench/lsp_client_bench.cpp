// The client's costs on the main thread, with real processes on the other
// end:
// - a burst of 10,000 small notifications from the fake server: the
//   longest single main-loop dispatch while they arrive ("stall_ms") and
//   the dispatches that handled them ("calls_per_burst");
// - sending a 10 MB notification: the main thread's cost ("Notify") next
//   to what framing it costs the writer thread ("FrameOnly");
// - clangd's initialize round trip as the client sees it (from start to
//   running, so starting the process counts) against the handling time
//   clangd itself logs for it ("clangd_ms", "ratio").

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>

#include "base/framing.h"
#include "lsp/client.h"

namespace {

using namespace tessarin;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Run from the source tree, so the benchmark needs the checkout it was built from still in place.
const std::string FAKE_SERVER = std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_lsp_server.py";

// The process id in the name keeps runs side by side apart. A folder that already exists is no
// error to create_directories, so repeated calls give the same folder.
std::filesystem::path scratch() {
    auto dir = std::filesystem::temp_directory_path() / ("tessarin-lsp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Spins the default context until `done` or a minute has passed.
template <typename Done>
bool spin_until(Done done) {
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!done() && Clock::now() < deadline) {
        // A turn that dispatched something is followed at once by the next, while an idle one
        // sleeps half a millisecond to spare the processor. A wait timed around this function can
        // therefore end about that much late.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    }
    // Asked once more, so that a condition met by the last turn before the deadline still counts.
    // `done` must therefore bear being called again after it has returned true.
    return done();
}

// Writes the script, starts the client on it and turns the main loop until the client has left
// Starting. Null means either that the start failed or that the client ended up in a state other
// than Running, so callers need a single check.
std::shared_ptr<lsp::LspClient> start_fake(lsp::LspClients& clients,
                                           const std::shared_ptr<lsp::ClientRegistry>& registry,
                                           const json& script, lsp::ClientHooks hooks) {
    const auto path = scratch() / "script.json";
    // The temporary stream closes at the end of this statement, which puts the whole script on
    // disk before the server process is started.
    std::ofstream(path) << script.dump();
    auto client = lsp::LspClient::start(clients, {"fake", {"python3", FAKE_SERVER, path.string()}, "c", {}},
                                        scratch(), {"bench", std::move(hooks), registry});
    if (!client) return nullptr;
    auto c = *client;
    spin_until([&] { return c->state() != lsp::ClientState::Starting; });
    return c->state() == lsp::ClientState::Running ? c : nullptr;
}

void BM_LspNotificationBurst(benchmark::State& state) {
    constexpr int BURST = 10'000;
    constexpr int ROUNDS = 5;
    // Framed once here, so that the script carries finished bytes for the burst instead of a
    // message to build 10,000 times.
    const std::string one =
        base::frame_message({{"jsonrpc", "2.0"}, {"method", "tick"}, {"params", {{"n", 1}}}});
    json script = json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", json::object()}}}}});
    for (int i = 0; i < ROUNDS; ++i) {
        // Each round waits for a "go" of its own. Five rounds of 10,000 make 50,000 notifications
        // over the run, and one iteration uses up one round.
        script.push_back({{"expect", "go"}});
        script.push_back({{"raw_repeat", one}, {"times", BURST}});
    }
    int handled = 0;
    lsp::ClientHooks hooks;
    // The hook holds `handled` by reference, so the counter has to outlive the client; it is
    // declared before `clients` for that.
    hooks.on_notification = [&](lsp::LspClient&, const lsp::ServerNotification&) { ++handled; };
    auto registry = std::make_shared<lsp::ClientRegistry>();
    lsp::LspClients clients;
    auto client = start_fake(clients, registry, script, hooks);
    if (!client) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    double stall = 0;
    double calls = 0;
    for (auto _ : state) {
        // Set back before "go" is sent, as the loop below ends on this round's count alone.
        handled = 0;
        client->notify("go", nullptr);
        int dispatches = 0;
        while (handled < BURST) {
            const int before = handled;
            // Without blocking, so that the time is the dispatch's alone.
            const auto t0 = Clock::now();
            g_main_context_iteration(nullptr, FALSE);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // Turns that handled no notification count neither as dispatches nor towards the
            // stall. A turn that moves `handled` from 0 to 4,000 in 3 ms adds one dispatch and
            // lifts a smaller stall to 3.
            if (handled > before) {
                ++dispatches;
                stall = std::max(stall, ms);
            }
        }
        calls += dispatches;
    }
    // The handles held here go first; the registry, kept by its own pointer, is what the shutdown
    // then works from.
    clients.clear();
    client.reset();
    lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
    state.counters["stall_ms"] = stall;
    // The stall is the worst turn of all rounds, whereas this is a mean: 3 dispatches in each of 5
    // rounds give 15 / 5 = 3.
    state.counters["calls_per_burst"] = calls / double(state.iterations());
}
// The iterations must not outnumber ROUNDS: the script has no burst left for a further "go", and
// the loop waits for a full one.
BENCHMARK(BM_LspNotificationBurst)->Iterations(5)->Unit(benchmark::kMillisecond);

json large_params() {
    return {{"uri", "file:///tmp/big.txt"}, {"text", std::string(10'000'000, 'x')}};
}

void BM_LspNotifyLarge_Notify(benchmark::State& state) {
    auto registry = std::make_shared<lsp::ClientRegistry>();
    lsp::LspClients clients;
    auto client = start_fake(
        clients, registry,
        json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", json::object()}}}}}), {});
    if (!client) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    for (auto _ : state) {
        // Building the text is kept out of the time, and moving it into the call spares a copy on
        // this side. What remains is the cost of notify itself.
        state.PauseTiming();
        json params = large_params();
        state.ResumeTiming();
        client->notify("big", std::move(params));
    }
    clients.clear();
    client.reset();
    lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
}
BENCHMARK(BM_LspNotifyLarge_Notify)->Iterations(10)->Unit(benchmark::kMicrosecond);

void BM_LspNotifyLarge_FrameOnly(benchmark::State& state) {
    // Built before the loop, so the time is that of framing alone, on the same method and
    // parameters that the Notify benchmark sends.
    const json message = {{"jsonrpc", "2.0"}, {"method", "big"}, {"params", large_params()}};
    for (auto _ : state) benchmark::DoNotOptimize(base::frame_message(message));
}
BENCHMARK(BM_LspNotifyLarge_FrameOnly)->Iterations(10)->Unit(benchmark::kMicrosecond);

// clangd logs "--> reply:initialize(1) N ms" once it has answered.
std::optional<double> clangd_initialize_ms(const lsp::LspClient& client) {
    // The 1 in brackets is matched literally, so replies to later requests are passed over. A line
    // with "reply:initialize(1) 35 ms" gives 35.
    static const std::regex reply(R"(reply:initialize\(1\) (\d+) ms)");
    for (const auto& line : client.stderr_tail().lines()) {
        std::smatch match;
        if (std::regex_search(line, match, reply)) return std::stod(match[1]);
    }
    return std::nullopt;
}

void BM_LspClangdInitialize(benchmark::State& state) {
    double client_ms = 0;
    double server_ms = 0;
    for (auto _ : state) {
        auto registry = std::make_shared<lsp::ClientRegistry>();
        lsp::LspClients clients;
        // Taken before the start, so that creating the process is part of the client's time.
        const auto t0 = Clock::now();
        auto started = lsp::LspClient::start(clients, {"clangd", {"clangd"}, "c", {}}, scratch(),
                                             {"bench", {}, registry});
        if (!started) {
            state.SkipWithError("clangd did not start");
            return;
        }
        auto client = *started;
        spin_until([&] { return client->state() != lsp::ClientState::Starting; });
        client_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.PauseTiming();
        // The log line comes over stderr, apart from the reply that made the client Running, so it
        // may arrive later. The wait is outside the measured time.
        spin_until([&] { return clangd_initialize_ms(*client).has_value(); });
        server_ms += clangd_initialize_ms(*client).value_or(0);
        clients.clear();
        client.reset();
        lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["client_ms"] = client_ms / n;
    state.counters["clangd_ms"] = server_ms / n;
    // The sums give the same ratio as the means would: 500 ms against 400 ms is 1.25. Without a
    // logged time, or with 0 ms logged, the ratio is reported as 0.
    state.counters["ratio"] = server_ms > 0 ? client_ms / server_ms : 0;
}
BENCHMARK(BM_LspClangdInitialize)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
