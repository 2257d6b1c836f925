// The line dialogs' work on large texts: Process Lines (an expression and a
// plain case-insensitive text) and Columns Delete on a million lines, the
// Text Factory chain uppercase → sort → dedup on 100 MB, Apply Filter's run
// of `cat` and `sort` on 100 MiB, and a catastrophic expression that must
// end at its limit. bench/line_dialogs_compare.sh passes the files the peer
// tools read through TESSARIN_LINES_FILE, TESSARIN_CSV_FILE and
// TESSARIN_BIG_FILE; without them the texts are made here.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "base/file_io.h"
#include "editor/editing/columns.h"
#include "editor/editing/line_matcher.h"
#include "editor/editing/text_factory.h"
#include "scripts/runner.h"

namespace {

using namespace tessarin;

// Lines of words, about 50 bytes each, the same on every run.
std::string word_lines(size_t bytes) {
    static const char* const words[] = {"alpha", "Bravo", "charlie", "delta", "echo",   "foxtrot", "golf",
                                        "hotel", "india", "juliet",  "kilo",  "lima",   "mike",    "november",
                                        "oscar", "papa",  "quebec",  "romeo", "sierra", "Tango"};
    std::mt19937 random(12345);
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) {
        const size_t start = text.size();
        while (text.size() - start < 44) {
            if (text.size() > start) text += ' ';
            text += words[random() % std::size(words)];
        }
        text += '\n';
    }
    return text;
}

std::string csv_lines(size_t lines) {
    std::mt19937 random(54321);
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += std::to_string(i) + ",name" + std::to_string(random() % 100000) + "," +
                std::to_string(random() % 1000) + ".5,city" + std::to_string(random() % 300) + "\n";
    return text;
}

const std::string& text_from(const char* variable, std::string (*make)()) {
    static std::vector<std::pair<std::string, std::string>> cache;
    for (auto& [name, text] : cache)
        if (name == variable) return text;
    const char* path = std::getenv(variable);
    cache.emplace_back(variable, path ? base::read_file(path).value_or("") : make());
    return cache.back().second;
}

const std::string& million_lines() {
    return text_from("TESSARIN_LINES_FILE", [] { return word_lines(50'000'000); });
}
const std::string& million_csv() {
    return text_from("TESSARIN_CSV_FILE", [] { return csv_lines(1'000'000); });
}
const std::string& hundred_mb() {
    return text_from("TESSARIN_BIG_FILE", [] { return word_lines(100u << 20); });
}

void process_lines(benchmark::State& state, const char* pattern, bool regex, bool caseless) {
    const std::string& text = million_lines();
    auto matcher = editor::LineMatcher::create(pattern, regex, caseless);
    if (!matcher) {
        state.SkipWithError(matcher.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto kept = editor::keep_lines(text, *matcher, false);
        if (!std::holds_alternative<std::string>(kept)) state.SkipWithError("the pattern hit its limit");
        benchmark::DoNotOptimize(kept);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void process_lines_regex(benchmark::State& state) {
    process_lines(state, "alpha.*Tango", true, false);
}
void process_lines_plain_caseless(benchmark::State& state) {
    process_lines(state, "TANGO", false, true);
}

void columns_delete(benchmark::State& state) {
    const std::string& text = million_csv();
    for (auto _ : state) benchmark::DoNotOptimize(editor::delete_column(text, ',', 1));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void factory_chain(benchmark::State& state) {
    const std::string& text = hundred_mb();
    const std::vector<std::string> chain = {"uppercase", "sort", "dedup"};
    for (auto _ : state) benchmark::DoNotOptimize(editor::run_factory_chain(chain, text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void filter(benchmark::State& state, const char* command) {
    const std::string& text = hundred_mb();
    for (auto _ : state) {
        auto outcome = scripts::run_script({"sh", "-c", command}, {}, text);
        if (!outcome || outcome->code != 0) state.SkipWithError("the command failed");
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void filter_cat(benchmark::State& state) {
    filter(state, "cat");
}
void filter_sort(benchmark::State& state) {
    filter(state, "LC_ALL=C sort");
}

// (a|a)*b on a line of 10,000 characters with a "b" the expression cannot
// reach: exponential backtracking, which the match limit must end.
void catastrophic_pattern(benchmark::State& state) {
    auto matcher = editor::LineMatcher::create("(a|a)*b", true, false);
    const std::string line = std::string(9'998, 'a') + "!b";
    for (auto _ : state)
        if (matcher->test(line) != text::MatchOutcome::LimitHit)
            state.SkipWithError("the search did not stop at the limit");
}

BENCHMARK(process_lines_regex)->Unit(benchmark::kMillisecond);
BENCHMARK(process_lines_plain_caseless)->Unit(benchmark::kMillisecond);
BENCHMARK(columns_delete)->Unit(benchmark::kMillisecond);
BENCHMARK(factory_chain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(filter_cat)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(filter_sort)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(catastrophic_pattern)->Unit(benchmark::kMillisecond);

}  // namespace
