// What a large publication costs the user: 50,000 diagnostics (about a
// 10 MB notification's worth) for an open 50,000-line document, timed
// until every mark is made (a new publication first takes the marks of the
// one before away), with the time of the first slice and the longest
// main-loop stall on the way (goal: none above 50 ms) beside the longest
// turn of the idle window (its frames); and the
// hover converter on a 1 MB Markdown text. The window runs need a display:
// run under tests/support/run-under-display.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "editor/lsp/diagnostics.h"
#include "lsp/markup.h"
#include "main_loop_step.h"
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

// Spins the loop until `done`, giving the longest time one iteration took;
// `cpu`, when given, gets the longest in the main thread's processor time,
// which a loaded machine does not stretch.
template <typename Done>
double spin_until(Done done, double* cpu = nullptr) {
    double longest = 0;
    while (!done()) {
        const auto start = Clock::now();
        const double cpu_start = bench::thread_cpu_ms();
        g_main_context_iteration(nullptr, TRUE);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (cpu) *cpu = std::max(*cpu, bench::thread_cpu_ms() - cpu_start);
    }
    return longest;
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
        spin_until([&] { return Clock::now() - quiet_start > std::chrono::seconds(3); });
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
            stall, spin_until([&] { return !editor::marking_diagnostics(session.view()); }, &stall_cpu));
    }
    state.counters["first_slice_ms"] = first_slice;
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_stall_cpu_ms"] = stall_cpu;
    state.counters["idle_stall_ms"] = idle_stall;
    state.counters["marks"] = double(editor::diagnostic_marks(session.view()).size());
}
BENCHMARK(publish_50000_diagnostics)->Unit(benchmark::kMillisecond)->Iterations(3);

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
