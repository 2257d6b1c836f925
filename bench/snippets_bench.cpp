// What snippets cost: parsing every built-in body, parsing a 1 MB body with
// 10,000 places, and, in a real window holding a 100,000-line C document,
// a trigger expanded with its snippet inserted (expand_trigger) beside the
// same text inserted plainly (insert_at_cursor), each timed until the
// program is idle again. Compare the two as a ratio; "longest_ms" is the
// longest single stall of the runs.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "config/snippets/snippets_file.h"
#include "editor/snippets/snippets.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "text/snippets/snippet_syntax.h"
#include "window_session.h"

namespace {

using namespace tessarin;
using Clock = std::chrono::steady_clock;

void parse_builtin_bodies(benchmark::State& state) {
    const auto snippets = config::builtin_snippets();
    for (auto _ : state)
        for (const auto& s : snippets) benchmark::DoNotOptimize(text::parse_snippet(s.body));
}

void parse_large_body(benchmark::State& state) {
    std::string body;
    for (int i = 1; body.size() < (1u << 20); ++i) {
        body += "${" + std::to_string(i % 10000 + 1) + ":place " + std::to_string(i) + "} ";
        body += std::string(std::max(0, 100 - int(body.size() % 100)), 'x');
    }
    for (auto _ : state) benchmark::DoNotOptimize(text::parse_snippet(body));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

// 0: "for" and Tab's expansion; 1: the loop's plain text inserted as typing would.
void insert_in_large_document(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return;
    }
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "    value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    const std::string plain = "for (int i = 0; i < n; i++) {\n    \n}";
    double longest = 0;
    for (auto _ : state) {
        bench::Session session(text);
        editor::set_language(session.view(), "c");
        editor::place_cursor_at_line(session.view(), 50000);
        if (state.range(0) == 0) editor::insert_at_cursor(session.view(), "for");
        bench::spin_until_idle();
        const auto begin = Clock::now();
        if (state.range(0) == 0) {
            if (!editor::expand_trigger(session.view())) state.SkipWithError("the trigger did not expand");
        } else {
            editor::insert_at_cursor(session.view(), plain);
        }
        bench::spin_until_idle();
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        longest = std::max(longest, seconds * 1000);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_ms"] = longest;
}

BENCHMARK(parse_builtin_bodies)->Unit(benchmark::kMicrosecond);
BENCHMARK(parse_large_body)->Unit(benchmark::kMillisecond);
BENCHMARK(insert_in_large_document)
    ->ArgName("plain")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
