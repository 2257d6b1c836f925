// The manager's costs on the main thread, with real processes on the other
// end:
// - one didChange flush of a 10 MB document: what the main thread pays
//   (one copy of the text into the message; serialising it is the writer
//   thread's work);
// - open to first diagnostics of one of our sources with clangd, against
//   `clangd --check` on the same file ("check_ms", "ratio").

#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/process.h"
#include "lsp/manager.h"

namespace {

using namespace tessarin;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A std::string and not the bare macro, so that paths can be built from it with +.
const std::string SOURCE_DIR = TESSARIN_SOURCE_DIR;

fs::path scratch() {
    auto dir = fs::temp_directory_path() / ("tessarin-lsp-manager-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// False after two minutes without `done`. Both benchmarks then skip with an error, so a server
// that stays silent does not pass for a slow one.
template <typename Done>
bool spin_until(Done done) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (!done() && Clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    }
    return done();
}

// A document view without a widget, whose text the benchmark can replace at will and which notes
// when diagnostics arrive.
class BenchView : public lsp::DocumentView {
public:
    fs::path path;
    std::string language;
    std::string content;
    base::Signal<> changed;
    lsp::OpenDocument handle;
    std::vector<lsp::Diagnostic> shown;
    // Set by an empty list too, so a file without problems also ends the wait; the size of `shown`
    // could not tell that from nothing published yet. It is not set back, so each measurement
    // takes a new view.
    bool published = false;

    std::optional<fs::path> file_path() const override { return path; }
    std::optional<std::string> language_id() const override { return language; }
    // Returned by value: with the large document, each call copies ten million bytes, and that
    // copy is part of what a flush costs.
    std::string text() const override { return content; }
    std::string line_text(uint32_t) const override { return {}; }
    bool text_whole() const override { return true; }
    base::Connection connect_changed(std::function<void()> listener) override {
        return changed.connect(std::move(listener));
    }
    lsp::OpenDocument& lsp_uri() override { return handle; }
    void show_diagnostics(std::vector<lsp::Diagnostic> d, lsp::PositionEncoding) override {
        shown = std::move(d);
        published = true;
    }
    void clear_diagnostics() override { shown.clear(); }
    const std::vector<lsp::Diagnostic>& diagnostics() const override { return shown; }
    void show_banner(const std::string&, std::vector<lsp::BannerChoice>) override {}
    void hide_banner() override {}
};

// The fake server as "clangd" on a PATH of its own, answering initialize
// and reading everything after it.
void install_fake_clangd(const fs::path& bin) {
    const fs::path script = scratch() / "script.json";
    // A single step, the answer to initialize. The stream is a temporary and closes with the
    // statement, so the file is complete before a server can read it.
    std::ofstream(script)
        << json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", json::object()}}}}}).dump();
    fs::create_directories(bin);
    // The wrapper gives the Python script the name clangd and supplies its argument, the path of
    // the script file.
    std::ofstream(bin / "clangd") << "#!/bin/sh\nexec python3 '" << SOURCE_DIR
                                  << "/tests/fixtures/fake_lsp_server.py' '" << script.string() << "'\n";
    fs::permissions(bin / "clangd", fs::perms(0755));
}

void BM_LspManagerFlushLargeDocument(benchmark::State& state) {
    const fs::path bin = scratch() / "bin";
    install_fake_clangd(bin);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    // Only the constructor runs under the changed PATH, so the fake is found if the manager looks
    // up its servers there. A lookup moved to a later moment would meet the user's own clangd.
    auto manager = std::make_shared<lsp::LspManager>();
    setenv("PATH", old_path.c_str(), 1);
    auto view = std::make_shared<BenchView>();
    view->path = scratch() / "big.c";
    view->language = "c";
    manager->attach_view(view);
    auto record = manager->synced_document(*view);
    // The record is tested first, since the wait reads the client through it; null means there is
    // no synced document for the view.
    if (!record || !spin_until([&] { return record->client->state() != lsp::ClientState::Starting; })) {
        state.SkipWithError("the fake server did not start");
        return;
    }
    // Filled after the server has left Starting, so that the wait above is done with an empty
    // document. From here on text() gives the full 10 MB.
    view->content.assign(10'000'000, 'x');
    for (auto _ : state) {
        // The signal reports an edit and the direct flush sends it at once. No main-loop turn runs
        // between the two, so the time is the main thread's work for one change and nothing else.
        view->changed.emit();
        lsp::flush_did_change(*record);
    }
    // The record holds the client, so it is dropped before the shutdown.
    record.reset();
    auto registry = manager->client_registry();
    manager->shutdown_all();
    view.reset();
    manager.reset();
    lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
}
BENCHMARK(BM_LspManagerFlushLargeDocument)->Iterations(10)->Unit(benchmark::kMicrosecond);

// The wall time of a whole `clangd --check` process, its start included, to match the attach,
// which starts a server too. When the command cannot be run the result is 0, which adds nothing to
// the sum.
double check_ms(const fs::path& file, const fs::path& root) {
    base::ProcessCommand command;
    command.program = "clangd";
    command.args = {"--check=" + file.string()};
    command.folder = root;
    const auto t0 = Clock::now();
    if (!base::run_process(command)) return 0;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_LspManagerClangdFirstDiagnostics(benchmark::State& state) {
    const fs::path file = SOURCE_DIR + "/src/lsp/servers.cpp";
    std::ifstream in(file);
    // Read once, ahead of the loop, so reading the file is not in the measured time. Without the
    // extra brackets round the first argument the line would declare a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto manager = std::make_shared<lsp::LspManager>();
        auto view = std::make_shared<BenchView>();
        view->path = file;
        view->language = "cpp";
        view->content = text;
        // The manager and the view are ready by now, so the time runs from the attach, through the
        // start of clangd, to its first published list.
        const auto t0 = Clock::now();
        manager->attach_view(view);
        if (!spin_until([&] { return view->published; })) {
            state.SkipWithError("clangd published nothing");
            return;
        }
        ours += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.PauseTiming();
        // Taken before the manager is released, so that its clients can still be waited for
        // afterwards.
        auto registry = manager->client_registry();
        manager->shutdown_all();
        view.reset();
        manager.reset();
        lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
        // Runs after the server has been shut down, so that the two clangd processes do not
        // compete for the processor, and with the timer paused.
        theirs += check_ms(file, SOURCE_DIR);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = ours / n;
    state.counters["check_ms"] = theirs / n;
    // 3,000 ms against 2,000 ms gives 1.5. If no check could be run, the sum is 0 and so is the
    // ratio, without a division by zero.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_LspManagerClangdFirstDiagnostics)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
