// What a large publication costs the user: 50,000 diagnostics (about a
// 10 MB notification's worth) for an open 50,000-line document, timed
// until every mark is made (a new publication first takes the marks of the
// one before away), with the time of the first slice and the longest
// main-loop stall on the way (goal: none above 50 ms) beside the longest
// turn of the idle window (its frames); 50,000 diagnostics from a server
// for ten files, one of them open, with the Problems page shown (the
// longest main-loop turn until every row is listed, goal: none above
// 50 ms; beside it the longest frame, the longest turn without its frame,
// and one frame of the whole window once all is quiet, as drawing on a
// virtual display with software rendering is slow by itself); and the
// hover converter on a 1 MB Markdown text. The window runs need a display:
// run under tests/support/run-under-display.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/lsp/diagnostics.h"
#include "editor/lsp/lsp_view.h"
#include "frame_time.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/markup.h"
#include "main_loop_step.h"
#include "scratch.h"
#include "ui/documents/opening.h"
#include "ui/lsp/lsp_service.h"
#include "ui/lsp/problems.h"
#include "ui/window/main_window.h"
#include "window_session.h"

using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t LINES = 50'000;

std::string document_text() {
    std::string text;
    for (uint32_t i = 0; i < LINES; ++i)
        text += "    int value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    return text;
}

std::vector<lsp::Diagnostic> publication() {
    std::vector<lsp::Diagnostic> all;
    all.reserve(LINES);
    for (uint32_t i = 0; i < LINES; ++i) {
        lsp::Diagnostic d;
        d.range = {{i, 8}, {i, 18}};
        d.severity = lsp::DiagnosticSeverity(i % 3);
        d.message = "unused variable 'value_" + std::to_string(i) + "' with a message of a usual length";
        d.source = "clang";
        d.code = "-Wunused-variable";
        all.push_back(std::move(d));
    }
    return all;
}

void publish_50000_diagnostics(benchmark::State& state) {
    bench::Session session(document_text());
    // The window's own start-up work on a new large document, and the
    // frames it draws meanwhile, are no part of the publication: the
    // longest turn of the loop without one is reported beside it.
    editor::set_modified(session.view(), false);
    const auto quiet_start = Clock::now();
    // A tick every 10 ms, so that no turn is counted as a stall for waiting.
    const guint tick = g_timeout_add(
        10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    const double idle_stall =
        bench::spin_until([&] { return Clock::now() - quiet_start > std::chrono::seconds(3); });
    g_source_remove(tick);
    // Shared as the document keeps it, so the list is not copied.
    const auto diagnostics = std::make_shared<const std::vector<lsp::Diagnostic>>(publication());
    double stall = 0;
    double stall_cpu = 0;
    double first_slice = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        editor::show_shared_diagnostics(session.view(), diagnostics, lsp::PositionEncoding::Utf16);
        first_slice =
            std::max(first_slice, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        stall = std::max(
            stall, bench::spin_until([&] { return !editor::marking_diagnostics(session.view()); }, &stall_cpu));
    }
    state.counters["first_slice_ms"] = first_slice;
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_stall_cpu_ms"] = stall_cpu;
    state.counters["idle_stall_ms"] = idle_stall;
    state.counters["marks"] = double(editor::diagnostic_marks(session.view()).size());
}
BENCHMARK(publish_50000_diagnostics)->Unit(benchmark::kMillisecond)->Iterations(3);

// A minified file: all of a publication's diagnostics on its one line.
void publish_diagnostics_on_one_line(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += "var v" + std::to_string(i % 10) + "=f(1);";
    text += "\n";
    bench::Session session(text);
    editor::set_modified(session.view(), false);
    bench::spin_until_idle();
    auto all = std::make_shared<std::vector<lsp::Diagnostic>>();
    for (uint32_t i = 0; i < count; ++i) {
        lsp::Diagnostic d;
        d.range = {{0, i * 13}, {0, i * 13 + 6}};
        d.severity = lsp::DiagnosticSeverity(1 + i % 3);
        d.message = "unused variable";
        all->push_back(std::move(d));
    }
    const std::shared_ptr<const std::vector<lsp::Diagnostic>> diagnostics = all;
    double stall = 0;
    double stall_cpu = 0;
    for (auto _ : state) {
        editor::show_shared_diagnostics(session.view(), diagnostics, lsp::PositionEncoding::Utf16);
        stall = std::max(
            stall, bench::spin_until([&] { return !editor::marking_diagnostics(session.view()); }, &stall_cpu));
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_stall_cpu_ms"] = stall_cpu;
    state.counters["marks"] = double(editor::diagnostic_marks(session.view()).size());
}
BENCHMARK(publish_diagnostics_on_one_line)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The scripted fake server of the tests, as clangd, publishing 5,000
// diagnostics (the most one publication keeps) for each of ten files once
// the editor sends "bench/go": the first file is the open document, the
// other nine are not open.
constexpr size_t PROBLEM_FILES = 10;
constexpr uint32_t PROBLEMS_PER_FILE = 5000;

void write_problems_server(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    using json = nlohmann::json;
    json steps = json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", json::object()}}}},
                              {{"expect", "bench/go"}}});
    for (size_t file = 0; file < PROBLEM_FILES; ++file) {
        json list = json::array();
        for (uint32_t i = 0; i < PROBLEMS_PER_FILE; ++i) {
            const uint32_t line = i * (LINES / PROBLEMS_PER_FILE);
            list.push_back({{"range",
                             {{"start", {{"line", line}, {"character", 8}}},
                              {"end", {{"line", line}, {"character", 18}}}}},
                            {"severity", 1 + i % 3},
                            {"source", "clang"},
                            {"message", "unused variable 'value_" + std::to_string(line) +
                                            "' with a message of a usual length"}});
        }
        steps.push_back({{"send",
                          {{"jsonrpc", "2.0"},
                           {"method", "textDocument/publishDiagnostics"},
                           {"params",
                            {{"uri", lsp::path_to_uri(folder / ("f" + std::to_string(file) + ".c"))},
                             {"diagnostics", std::move(list)}}}}}});
    }
    std::ofstream(folder / "script.json") << steps.dump();
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "clangd") << "#!/bin/sh\nexec python3 '" << TESSARIN_SOURCE_DIR
                                  << "/tests/fixtures/fake_lsp_server.py' '"
                                  << (folder / "script.json").string() << "'\n";
    fs::permissions(bin / "clangd", fs::perms(0755));
}

void problems_page_50000_diagnostics(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    const auto folder = bench::scratch_folder();
    write_problems_server(folder);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((folder / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    g_setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), TRUE);
    std::ofstream(folder / "f0.c") << document_text();
    bench::Step longest;
    bench::Step longest_frame;
    bench::Step besides_frames;
    bench::Step whole_frame;
    double seconds = 0;
    size_t rows = 0;
    for (auto _ : state) {
        bench::Session session("");
        ui::MainWindow* window = session.window();
        ui::open_path(window, folder / "f0.c");
        gtk_window_present(GTK_WINDOW(window));
        auto manager = ui::lsp_manager_of(GTK_WIDGET(window));
        TessarinEditorView* view = ui::current_view(window);
        std::shared_ptr<lsp::LspClient> client;
        const auto attached = Clock::now();
        while (Clock::now() - attached < std::chrono::seconds(30)) {
            auto served = editor::lsp_view(view);
            client = served ? manager->client_for_view(*served) : nullptr;
            if (client && client->state() == lsp::ClientState::Running) break;
            g_main_context_iteration(nullptr, TRUE);
        }
        if (!client || client->state() != lsp::ClientState::Running) {
            state.SkipWithError("the server did not start");
            break;
        }
        ui::show_problems(window);
        // The new document's own layout and the page's first frames are no
        // part of the publication.
        const guint tick = g_timeout_add(
            10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
        const auto quiet = Clock::now();
        while (Clock::now() - quiet < std::chrono::seconds(3)) g_main_context_iteration(nullptr, TRUE);
        g_source_remove(tick);

        ui::ProblemsPanel* panel = ui::find_problems_panel(window);
        const size_t all = PROBLEM_FILES * PROBLEMS_PER_FILE;
        // Wakes the loop now and then, so that a list that never completes
        // ends the run at its limit instead of waiting for ever.
        const guint wake = g_timeout_add(
            100, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
        const auto start = Clock::now();
        client->notify("bench/go", nlohmann::json::object());
        bench::FrameTime frames(GTK_WIDGET(window));
        frames.take();
        auto step = [&] {
            const bench::Step one = bench::step_main_loop(true);
            const bench::Step frame = frames.take();
            longest.wall_ms = std::max(longest.wall_ms, one.wall_ms);
            longest.cpu_ms = std::max(longest.cpu_ms, one.cpu_ms);
            longest_frame.wall_ms = std::max(longest_frame.wall_ms, frame.wall_ms);
            longest_frame.cpu_ms = std::max(longest_frame.cpu_ms, frame.cpu_ms);
            besides_frames.wall_ms = std::max(besides_frames.wall_ms, one.wall_ms - frame.wall_ms);
            besides_frames.cpu_ms = std::max(besides_frames.cpu_ms, one.cpu_ms - frame.cpu_ms);
        };
        while (!(panel && panel->rows.size() == all && !editor::marking_diagnostics(view)) &&
               Clock::now() - start < std::chrono::minutes(2))
            step();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rows = panel ? panel->rows.size() : 0;
        // The frames that follow, and a refresh still due.
        const auto settle = Clock::now();
        while (Clock::now() - settle < std::chrono::milliseconds(2 * ui::PROBLEMS_REFRESH_MS)) step();
        // What one frame of the whole window, with nothing else to do, costs
        // here: a measure of the display, not of the publication.
        gtk_widget_queue_draw(GTK_WIDGET(window));
        for (int turns = 0; turns < 100; ++turns) {
            bench::step_main_loop(true);
            const bench::Step frame = frames.take();
            if (frame.wall_ms > 0) {
                whole_frame = frame;
                break;
            }
        }
        g_source_remove(wake);
        if (rows != all) state.SkipWithError("not every diagnostic was listed");
        manager->shutdown_all();
    }
    state.counters["seconds_to_listed"] = seconds;
    state.counters["rows"] = double(rows);
    state.counters["longest_turn_ms"] = longest.wall_ms;
    state.counters["longest_turn_cpu_ms"] = longest.cpu_ms;
    state.counters["longest_frame_ms"] = longest_frame.wall_ms;
    state.counters["longest_frame_cpu_ms"] = longest_frame.cpu_ms;
    state.counters["longest_besides_frames_ms"] = besides_frames.wall_ms;
    state.counters["longest_besides_frames_cpu_ms"] = besides_frames.cpu_ms;
    state.counters["whole_frame_ms"] = whole_frame.wall_ms;
    state.counters["whole_frame_cpu_ms"] = whole_frame.cpu_ms;
    setenv("PATH", old_path.c_str(), 1);
}
BENCHMARK(problems_page_50000_diagnostics)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void markdown_to_markup_1mb(benchmark::State& state) {
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += "Some **bold** words, `code` and a [link](http://example.com/(x)) on line " +
                std::to_string(i) + ".\n" + (i % 20 == 0 ? "```c\nint x = 1 < 2;\n```\n" : "");
    for (auto _ : state) benchmark::DoNotOptimize(lsp::markdown_to_markup(text));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(markdown_to_markup_1mb)->Unit(benchmark::kMillisecond);

}  // namespace
