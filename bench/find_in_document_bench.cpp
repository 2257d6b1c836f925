// Find and Replace All in one large document of a real window, as a user
// waits for them: the time until the match count is known, and the time of
// Replace All until the program is idle again, each with the longest stall
// of the main loop meanwhile (how late a 10 ms timer ran). The document is
// the file named by TESSARIN_FIND_BENCH_FILE; bench/find_bench.sh makes it,
// runs these under a virtual display and sets them beside grep and sed.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "base/main_loop.h"
#include "editor/search/search.h"
#include "editor/view/view_access.h"
#include "ui/search/document_search.h"
#include "window_session.h"

namespace {

using namespace tessarin;
using bench::Session;
using bench::spin_until_idle;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// How late a 10 ms timer runs while it lives: the longest stall of the loop.
class StallProbe {
public:
    StallProbe() {
        last_ = Clock::now();
        timer_.start_repeating(10, [this] {
            const auto now = Clock::now();
            worst_ms_ =
                std::max(worst_ms_, std::chrono::duration<double, std::milli>(now - last_).count() - 10);
            last_ = now;
            return true;
        });
    }
    // The stall still running when the probe is read counts too.
    double worst_ms() const { return std::max(worst_ms_, ms_since(last_) - 10); }

private:
    base::Timeout timer_;
    Clock::time_point last_;
    double worst_ms_ = 0;
};

void spin_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Whether the search has counted its matches.
bool counted(Session& session) {
    const auto& context = editor::search_context(session.view());
    return context && gtk_source_search_context_get_occurrences_count(context.get()) >= 0;
}

// The document, or a reason to skip.
bool load_document(benchmark::State& state, std::string& text) {
    const char* path = std::getenv("TESSARIN_FIND_BENCH_FILE");
    if (!path) {
        state.SkipWithError("runs through bench/find_bench.sh, which makes its document");
        return false;
    }
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return false;
    }
    text = base::read_file(path).value_or("");
    return !text.empty();
}

editor::SearchQuery query(benchmark::State& state) {
    const char* pattern = state.range(0) ? std::getenv("TESSARIN_FIND_BENCH_REGEX")
                                         : std::getenv("TESSARIN_FIND_BENCH_LITERAL");
    return {pattern ? pattern : "needle", true, state.range(0) != 0, false};
}

void find_count(benchmark::State& state) {
    std::string text;
    if (!load_document(state, text)) return;
    for (auto _ : state) {
        Session session(text);
        StallProbe probe;
        const auto start = Clock::now();
        ui::start_document_search(session.window(), query(state));
        spin_until([&] { return counted(session); });
        state.SetIterationTime(ms_since(start) / 1000);
        state.counters["stall_ms"] = probe.worst_ms();
        state.counters["matches"] = editor::match_position(session.view()).count;
    }
}

void replace_all(benchmark::State& state) {
    std::string text;
    if (!load_document(state, text)) return;
    for (auto _ : state) {
        Session session(text);
        ui::start_document_search(session.window(), query(state));
        spin_until([&] { return counted(session); });
        const uint32_t matches = editor::match_position(session.view()).count;
        StallProbe probe;
        const auto start = Clock::now();
        ui::replace_all_matches(session.window(), "pin");
        const double call_ms = ms_since(start);
        // Until the program is idle again: what the edit set off is done.
        spin_until([&] { return counted(session); });
        state.counters["recount_ms"] = ms_since(start) - call_ms;
        spin_until_idle();
        state.SetIterationTime(ms_since(start) / 1000);
        state.counters["call_ms"] = call_ms;
        state.counters["stall_ms"] = probe.worst_ms();
        state.counters["matches"] = matches;
    }
}

// Once with a literal pattern and once with a regular expression, timed by hand.
void literal_and_regex(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("regex")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
        benchmark::kMillisecond);
}

BENCHMARK(find_count)->Apply(literal_and_regex);
BENCHMARK(replace_all)->Apply(literal_and_regex);

}  // namespace
