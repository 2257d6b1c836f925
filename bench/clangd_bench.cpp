// clangd 14 behind a real window, opened and asked as the program does, each
// figure beside the time clangd's own log gives for its part:
// - a generated C file with 5,000 warnings: the time to every mark, the
//   Problems page's rebuild and the longest main-loop step from the open to
//   the page's refresh, against clangd's time from receiving the file to
//   publishing its diagnostics;
// - Find References on one of our sources, until the References page is
//   filled, against the time clangd gives for the request ("ratio").
// clangd runs from a wrapper on PATH that keeps its log (it logs to stderr
// with the time of day, to the millisecond); without clangd both skip. The
// window runs need a display: run under tests/support/run-under-display.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "editor/lsp/diagnostics.h"
#include "editor/view/navigation.h"
#include "editor/view/view_access.h"
#include "lsp/client.h"
#include "main_loop_step.h"
#include "scratch.h"
#include "ui/lsp/lsp_service.h"
#include "ui/documents/opening.h"
#include "ui/lsp/problems.h"
#include "ui/lsp/references.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "window_session.h"

namespace fs = std::filesystem;
using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int WARNINGS = 5'000;
const std::string SOURCE_DIR = TESSARIN_SOURCE_DIR;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The absolute path of the real clangd on PATH; none without one.
std::optional<fs::path> real_clangd() {
    char* found = g_find_program_in_path("clangd");
    if (!found) return std::nullopt;
    fs::path path(found);
    g_free(found);
    return path;
}

// A temporary home for the run, and a bin folder whose clangd runs the real
// one with its log appended to `log`. Background indexing is off, so that
// the figures don't depend on how far an index of the whole tree got.
struct Setup {
    fs::path top;
    fs::path log;
    std::string old_path;
};

std::optional<Setup> set_up(const fs::path& clangd) {
    Setup setup;
    setup.top = bench::scratch_folder();
    for (const char* sub : {"home", "config", "cache", "bin"}) fs::create_directories(setup.top / sub);
    g_setenv("HOME", (setup.top / "home").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (setup.top / "config").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (setup.top / "cache").c_str(), TRUE);
    setup.log = setup.top / "clangd.log";
    const fs::path wrapper = setup.top / "bin" / "clangd";
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << clangd.string()
                           << "' --log=info --background-index=false \"$@\" 2>>'" << setup.log.string()
                           << "'\n";
    fs::permissions(wrapper, fs::perms(0755));
    const char* path = g_getenv("PATH");
    setup.old_path = path ? path : "";
    g_setenv("PATH", ((setup.top / "bin").string() + ":" + setup.old_path).c_str(), TRUE);
    return setup;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The milliseconds since midnight of a log line "I[hh:mm:ss.mmm] …".
std::optional<double> log_time(const std::string& line) {
    static const std::regex stamp(R"(^[IEVD]\[(\d\d):(\d\d):(\d\d)\.(\d\d\d)\])");
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) return std::nullopt;
    return ((std::stod(m[1]) * 60 + std::stod(m[2])) * 60 + std::stod(m[3])) * 1000 + std::stod(m[4]);
}

// The time between the first line after byte `from` of the log that holds
// `first` and the first later line that holds `last`.
std::optional<double> log_span(const fs::path& log, size_t from, const std::string& first,
                               const std::string& last) {
    const std::string text = read_all(log);
    if (from > text.size()) return std::nullopt;
    std::istringstream lines(text.substr(from));
    std::optional<double> start;
    for (std::string line; std::getline(lines, line);) {
        if (!start) {
            if (line.find(first) != std::string::npos) start = log_time(line);
        } else if (line.find(last) != std::string::npos) {
            if (auto end = log_time(line)) return *end >= *start ? *end - *start : *end + 86'400'000 - *start;
        }
    }
    return std::nullopt;
}

bool log_holds(const fs::path& log, size_t from, const std::string& what) {
    const std::string text = read_all(log);
    return from <= text.size() && text.find(what, from) != std::string::npos;
}

size_t log_size(const fs::path& log) {
    std::error_code error;
    const auto size = fs::file_size(log, error);
    return error ? 0 : size_t(size);
}

// The longest step of the main loop while it runs until `done` (false when
// it never comes within two minutes), by the wall clock and in processor
// time.
template <typename Done>
bool run_until(Done done, bench::Step& longest) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        // A tick, so that the loop never sleeps long past `done`.
        const guint tick = g_timeout_add(
            20, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr);
        const bench::Step step = bench::step_main_loop(true);
        g_source_remove(tick);
        longest.wall_ms = std::max(longest.wall_ms, step.wall_ms);
        longest.cpu_ms = std::max(longest.cpu_ms, step.cpu_ms);
    }
    return true;
}

std::string warnings_file() {
    std::string text;
    for (int i = 0; i < WARNINGS; ++i)
        text += "void f" + std::to_string(i) + "(void) { int unused_" + std::to_string(i) + "; }\n";
    return text;
}

void ClangdFiveThousandWarnings(benchmark::State& state) {
    const auto clangd = real_clangd();
    if (!clangd) {
        state.SkipWithError("clangd is not installed");
        return;
    }
    const auto setup = set_up(*clangd);
    const fs::path project = setup->top / "project";
    fs::create_directories(project);
    std::ofstream(project / "compile_flags.txt") << "-Wall\n";
    const fs::path file = project / "warnings.c";
    std::ofstream(file) << warnings_file();

    double to_marks = 0, after_publication = 0, rebuild = 0, clangd_ms = 0;
    bench::Step stall;
    size_t marks = 0;
    std::shared_ptr<lsp::ClientRegistry> registry;
    for (auto _ : state) {
        bench::Session session("");
        registry = ui::lsp_manager_of(GTK_WIDGET(session.window()))->client_registry();
        ui::show_problems(session.window());
        const uint64_t refreshes = ui::problems_refresh_count(session.window());
        const size_t log_from = log_size(setup->log);
        const auto start = Clock::now();
        ui::open_path(session.window(), file);
        TessarinEditorView* view = ui::current_view(session.window());
        std::optional<Clock::time_point> published;
        bench::Step longest;
        const bool marked = run_until(
            [&] {
                if (!published && editor::marking_diagnostics(view)) published = Clock::now();
                return published && !editor::marking_diagnostics(view);
            },
            longest);
        if (!marked) {
            state.SkipWithError("clangd's diagnostics were not marked");
            break;
        }
        to_marks += ms_since(start);
        after_publication += ms_since(*published);
        marks = editor::diagnostic_marks(view).size();
        // The page follows the manager's notification after its quiet time;
        // its turn counts among the steps.
        if (!run_until([&] { return ui::problems_refresh_count(session.window()) > refreshes; }, longest)) {
            state.SkipWithError("the Problems page did not follow");
            break;
        }
        stall.wall_ms = std::max(stall.wall_ms, longest.wall_ms);
        stall.cpu_ms = std::max(stall.cpu_ms, longest.cpu_ms);
        const auto rebuild_start = Clock::now();
        ui::rebuild_problems(session.window());
        rebuild += ms_since(rebuild_start);
        clangd_ms +=
            log_span(setup->log, log_from, "<-- textDocument/didOpen", "--> textDocument/publishDiagnostics")
                .value_or(0);
    }
    if (registry) lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
    g_setenv("PATH", setup->old_path.c_str(), TRUE);
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["marks"] = double(marks);
    state.counters["open_to_marks_ms"] = to_marks / n;
    state.counters["publication_to_marks_ms"] = after_publication / n;
    state.counters["problems_rebuild_ms"] = rebuild / n;
    state.counters["longest_step_ms"] = stall.wall_ms;
    state.counters["longest_step_cpu_ms"] = stall.cpu_ms;
    state.counters["clangd_build_ms"] = clangd_ms / n;
    state.counters["ratio"] = clangd_ms > 0 ? to_marks / clangd_ms : 0;
}
BENCHMARK(ClangdFiveThousandWarnings)->Unit(benchmark::kMillisecond)->Iterations(3);

void ClangdFindReferences(benchmark::State& state) {
    const auto clangd = real_clangd();
    if (!clangd) {
        state.SkipWithError("clangd is not installed");
        return;
    }
    // clangd reads the build's compile commands, found beside the sources.
    if (!fs::exists(SOURCE_DIR + "/build/compile_commands.json") &&
        !fs::exists(SOURCE_DIR + "/compile_commands.json")) {
        state.SkipWithError("no compile_commands.json in the source tree (configure build/ first)");
        return;
    }
    const auto setup = set_up(*clangd);
    // A type the file names on many lines.
    const fs::path file = SOURCE_DIR + "/src/lsp/manager.cpp";
    const std::string word = "DocumentSync";
    const std::string text = read_all(file);
    const size_t at = text.find(word);
    if (at == std::string::npos) {
        state.SkipWithError("the word is not in the file");
        return;
    }

    double ours = 0, theirs = 0;
    size_t references = 0;
    std::shared_ptr<lsp::ClientRegistry> registry;
    [&] {
        bench::Session session("");
        registry = ui::lsp_manager_of(GTK_WIDGET(session.window()))->client_registry();
        const size_t opened_from = log_size(setup->log);
        ui::open_path(session.window(), file);
        TessarinEditorView* view = ui::current_view(session.window());
        bench::Step ignored;
        if (!run_until(
                [&] { return log_holds(setup->log, opened_from, "--> textDocument/publishDiagnostics"); },
                ignored)) {
            state.SkipWithError("clangd did not parse the file");
            return;
        }
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(
            buffer, &iter, int(g_utf8_strlen(text.data(), gssize(at))) + int(word.size() / 2));
        gtk_text_buffer_place_cursor(buffer, &iter);

        for (auto _ : state) {
            auto& panel = ui::references_panel(session.window());
            panel.references.clear();
            const size_t log_from = log_size(setup->log);
            const auto start = Clock::now();
            ui::find_references(session.window());
            bench::Step longest;
            if (!run_until([&] { return !panel.references.empty(); }, longest)) {
                state.SkipWithError("no references came");
                break;
            }
            ours += ms_since(start);
            references = panel.references.size();
            // clangd's own figure: the line of its reply says how long it took.
            if (!run_until(
                    [&] { return log_holds(setup->log, log_from, "--> reply:textDocument/references"); },
                    longest))
                break;
            const std::string log = read_all(setup->log).substr(log_from);
            static const std::regex reply(R"(--> reply:textDocument/references\(\d+\) (\d+) ms)");
            std::smatch m;
            if (std::regex_search(log, m, reply)) theirs += std::stod(m[1]);
            // Their replies come in whole milliseconds; the log's stamps give the
            // same when the figure is missing.
            else
                theirs += log_span(setup->log, log_from, "<-- textDocument/references",
                                   "--> reply:textDocument/references")
                              .value_or(0);
        }
    }();
    if (registry) lsp::shutdown_all_clients(*registry, std::chrono::seconds(5));
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["references"] = double(references);
    state.counters["ours_ms"] = ours / n;
    state.counters["clangd_ms"] = theirs / n;
    // clangd answers in under a millisecond at times: a floor of one keeps
    // the ratio finite.
    state.counters["ratio"] = ours / std::max(theirs, n);
    g_setenv("PATH", setup->old_path.c_str(), TRUE);
}
BENCHMARK(ClangdFindReferences)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
