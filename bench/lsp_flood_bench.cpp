// A language server that floods the editor, with a real process on the
// other end (a small Python server written for the run):
// - one publishDiagnostics of 1,000,000 diagnostics for an open document;
// - 1,000,000 "$/progress" begins, each with a token of its own.
// Reported: the resident memory above the idle editor, at its highest
// while the flood is read and handled ("peak_above_idle_mib", sampled at
// every main-loop turn) and once it is over ("kept_above_idle_mib"), and
// the longest main-loop turn on the way ("longest_turn_ms", wall clock;
// "longest_turn_cpu_ms", the main thread's processor time). Goals: under
// 500 MB above idle and no turn above 100 ms.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lsp/client.h"
#include "lsp/diagnostics.h"
#include "lsp/manager.h"
#include "main_loop_step.h"

namespace {

using namespace tessarin;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

fs::path scratch() {
    auto dir = fs::temp_directory_path() / ("tessarin-lsp-flood-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Linux gives VmRSS in kB, so 204800 becomes 200 MiB. The cut drops the six characters of
// "VmRSS:", and stol skips the blanks before the number and stops at the unit. Where the file or
// the line is absent the result is 0.
double resident_mib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return double(std::stol(line.substr(6))) / 1024;
    return 0;
}

// Answers initialize, waits for the document to open, then floods: WHAT is
// "diagnostics" or "progress", COUNT how many.
constexpr const char* FLOOD_SERVER = R"PY(
import json, sys
what, count = sys.argv[1], int(sys.argv[2])
stdin, stdout = sys.stdin.buffer, sys.stdout.buffer

def read():
    length = None
    while True:
        line = stdin.readline()
        if not line:
            sys.exit(0)
        line = line.strip()
        if not line:
            if length is not None:
                return json.loads(stdin.read(length))
            continue
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)

def frame(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body

while True:
    m = read()
    if m.get("method") == "initialize":
        stdout.write(frame(json.dumps({"jsonrpc": "2.0", "id": m["id"], "result": {"capabilities": {}}}).encode()))
        stdout.flush()
    if m.get("method") == "textDocument/didOpen":
        uri = m["params"]["textDocument"]["uri"]
        break

if what == "diagnostics":
    one = ('{"range":{"start":{"line":%d,"character":0},"end":{"line":%d,"character":5}},'
           '"severity":1,"source":"flood","message":"undeclared identifier number %d"}')
    items = ",".join(one % (i % 50000, i % 50000, i) for i in range(count))
    body = ('{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":%s,"diagnostics":[%s]}}'
            % (json.dumps(uri), items)).encode()
    stdout.write(frame(body))
else:
    chunk = []
    for i in range(count):
        chunk.append(frame(('{"jsonrpc":"2.0","method":"$/progress","params":{"token":"t%d","value":'
                            '{"kind":"begin","title":"Indexing","percentage":0}}}' % i).encode()))
        if len(chunk) == 10000:
            stdout.write(b"".join(chunk))
            chunk = []
    stdout.write(b"".join(chunk))
# The end of the flood: a diagnostic for another file.
stdout.write(frame(json.dumps({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                               "params": {"uri": "file:///flood-done.c", "diagnostics": [
                                   {"range": {"start": {"line": 0, "character": 0},
                                              "end": {"line": 0, "character": 1}}, "message": "done"}]}}).encode()))
stdout.flush()
while read() is not None:
    pass
)PY";

// A document view with no widget behind it: a fixed one-line text and a plain list for the
// diagnostics it is given. The list lives in this process, so what the manager hands over counts
// in the memory measured.
class FloodView : public lsp::DocumentView {
public:
    fs::path path;
    // Never emitted in this benchmark, so the document stays as it was opened.
    base::Signal<> changed;
    // Given out by reference through lsp_uri, so it has to live as long as the view.
    lsp::OpenDocument handle;
    std::vector<lsp::Diagnostic> shown;

    std::optional<fs::path> file_path() const override { return path; }
    // Must be a language the manager serves with clangd, the name under which the flooding server
    // is installed.
    std::optional<std::string> language_id() const override { return "c"; }
    // The same text that flood() writes to the file on disk.
    std::string text() const override { return "int x;\n"; }
    std::string line_text(uint32_t) const override { return {}; }
    bool text_whole() const override { return true; }
    base::Connection connect_changed(std::function<void()> listener) override {
        return changed.connect(std::move(listener));
    }
    lsp::OpenDocument& lsp_uri() override { return handle; }
    void show_diagnostics(std::vector<lsp::Diagnostic> d, lsp::PositionEncoding) override {
        // Moved, as a copy of a large list here would add to the very peak being measured. A new
        // list replaces the one before.
        shown = std::move(d);
    }
    void clear_diagnostics() override { shown.clear(); }
    const std::vector<lsp::Diagnostic>& diagnostics() const override { return shown; }
    void show_banner(const std::string&, std::vector<lsp::BannerChoice>) override {}
    void hide_banner() override {}
};

// Installs the flooding server as "clangd", opens one document and turns the main loop until the
// server's closing diagnostic shows up. `what` reaches the Python script as its first argument;
// there, a word other than "diagnostics" selects the progress flood.
void flood(benchmark::State& state, const char* what) {
    const fs::path dir = scratch();
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    std::ofstream(dir / "flood.py") << FLOOD_SERVER;
    // With exec, Python takes the shell's place, so the process the client started is the server
    // itself and not a shell waiting on it.
    std::ofstream(bin / "clangd") << "#!/bin/sh\nexec python3 '" << (dir / "flood.py").string() << "' "
                                  << what << " 1000000\n";
    // The script needs its executable bit to be started as a program.
    fs::permissions(bin / "clangd", fs::perms(0755));
    // getenv gives null for an unset variable, and a std::string cannot be made from null.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder of the fake comes first, ahead of an installed clangd, and the system folders
    // stay so that the script finds python3. The setting lasts through the loop because the server
    // starts inside it.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

    for (auto _ : state) {
        auto manager = std::make_shared<lsp::LspManager>();
        auto view = std::make_shared<FloodView>();
        view->path = dir / "flooded.c";
        std::ofstream(view->path) << "int x;\n";
        // Measured with the manager and the view already built but nothing attached, so their own
        // memory is part of the idle figure. The server's memory belongs to another process and
        // does not count.
        const double idle = resident_mib();
        double peak = idle;
        bench::Step longest;
        const auto start = Clock::now();
        manager->attach_view(view);
        // The server's last message is a diagnostic for a file that no view has open, which the
        // manager lists under closed diagnostics. It follows the flood on the same pipe, so once
        // it is there the flood before it has been read.
        while (manager->closed_diagnostics().empty() && Clock::now() - start < std::chrono::minutes(5)) {
            const bench::Step step = bench::step_main_loop(true);
            // The two maxima are kept apart and may come from different turns.
            longest.wall_ms = std::max(longest.wall_ms, step.wall_ms);
            longest.cpu_ms = std::max(longest.cpu_ms, step.cpu_ms);
            // Sampled between turns: memory taken and given back within one turn does not show.
            peak = std::max(peak, resident_mib());
        }
        if (manager->closed_diagnostics().empty()) {
            state.SkipWithError("the flood did not end");
            // Leaves the loop instead of the function, so that PATH is still put back and the
            // folder removed below.
            break;
        }
        // Counts from before the attach, so it includes starting Python and the time the server
        // takes to build the flood.
        state.counters["seconds"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["peak_above_idle_mib"] = peak - idle;
        // Read while the manager, the view and the client are still alive: this is what an editor
        // left open would go on holding.
        state.counters["kept_above_idle_mib"] = resident_mib() - idle;
        state.counters["longest_turn_ms"] = longest.wall_ms;
        state.counters["longest_turn_cpu_ms"] = longest.cpu_ms;
        // To be read against the 1,000,000 sent. The progress run sends no diagnostics for this
        // file, so 0 is expected there.
        state.counters["kept_diagnostics"] = double(view->shown.size());
        state.counters["not_shown"] = double(manager->diagnostics_not_shown(view->path));
        auto client = manager->client_for_view(*view);
        // The server begins its progress tokens and never ends one, so this is the number the
        // client still holds.
        state.counters["live_progress"] = client ? double(client->progress().size()) : 0;
        manager->shutdown_all();
        // Fetched while the manager exists, because the shutdown below runs after the manager has
        // been let go.
        auto registry = manager->client_registry();
        view.reset();
        manager.reset();
        lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
    }
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
}

void BM_LspFloodMillionDiagnostics(benchmark::State& state) {
    flood(state, "diagnostics");
}
// Wall-clock time, as much of the run is spent waiting for the other process. One iteration, since
// each would overwrite the counters of the one before.
BENCHMARK(BM_LspFloodMillionDiagnostics)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LspFloodMillionProgressTokens(benchmark::State& state) {
    // The tokens run from t0 to t999999 without a repeat, so no begin can take the place of an
    // earlier one.
    flood(state, "progress");
}
BENCHMARK(BM_LspFloodMillionProgressTokens)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
