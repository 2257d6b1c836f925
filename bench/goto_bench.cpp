// Go to File's listing and Go to Symbol's built-in patterns.
//
// list_git_files lists the folder named by TESSARIN_LISTING_FOLDER (made by
// bench/goto_compare.sh: 100,000 files, first outside a checkout and then
// inside one); without it the benchmark is skipped. The symbol patterns scan
// large generated C, Rust and Python files that hold the pathological line
// of many words now and then.

#include <benchmark/benchmark.h>

#include <glib.h>

#include <array>
#include <optional>
#include <cstdlib>
#include <string>

#include "git/file_listing.h"
#include "lsp/symbols.h"

namespace {

void list_git_files_tree(benchmark::State& state) {
    const char* folder = std::getenv("TESSARIN_LISTING_FOLDER");
    if (!folder) {
        state.SkipWithError("TESSARIN_LISTING_FOLDER is not set");
        return;
    }
    size_t files = 0;
    for (auto _ : state) {
        // Until the listing is handed back on the main loop, as a user waits for it.
        std::optional<tessarin::git::FileListing> listing;
        tessarin::git::list_git_files(
            folder, nullptr, [&](tessarin::git::FileListing listed) { listing = std::move(listed); });
        while (!listing) g_main_context_iteration(nullptr, TRUE);
        files = listing->paths.size();
        benchmark::DoNotOptimize(listing);
    }
    state.counters["files"] = static_cast<double>(files);
}

BENCHMARK(list_git_files_tree)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr size_t SOURCE_LINES = 200000;

// A file of `lines` lines in the language's shape: declarations, bodies,
// comments, and every 1000 lines a line of 40 words that sends the C
// function pattern into its match limit.
std::string generated(std::string_view language, size_t lines) {
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word ";
    std::string out;
    for (size_t i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        if (i % 1000 == 999) {
            out += words;
        } else if (language == "c") {
            switch (i % 5) {
                case 0: out += "static int function_" + n + "(const char *text, size_t length) {"; break;
                case 1: out += "    if (length > " + n + ") return compute(text, length);"; break;
                case 2: out += "struct record_" + n + " {"; break;
                case 3: out += "    /* a comment about line " + n + " */"; break;
                default: out += "}"; break;
            }
        } else if (language == "rust") {
            switch (i % 5) {
                case 0: out += "pub(crate) async fn handler_" + n + "(request: Request) -> Response {"; break;
                case 1: out += "    let value = compute(&request, " + n + ");"; break;
                case 2: out += "impl<T: Clone> Display for Wrapper" + n + "<T> {"; break;
                case 3: out += "    // a comment about line " + n; break;
                default: out += "}"; break;
            }
        } else {
            switch (i % 5) {
                case 0: out += "def handler_" + n + "(request, *args, **kwargs):"; break;
                case 1: out += "    value = compute(request, " + n + ")"; break;
                case 2: out += "class Record" + n + "(Base):"; break;
                case 3: out += "    # a comment about line " + n; break;
                default: out += "    return value"; break;
            }
        }
        out += '\n';
    }
    return out;
}

constexpr std::array<const char*, 3> LANGUAGES = {"C", "Rust", "Python 3"};

void symbol_patterns_lines(benchmark::State& state) {
    const std::string language = LANGUAGES[static_cast<size_t>(state.range(0))];
    const std::string key = language == "C" ? "c" : language == "Rust" ? "rust" : "python";
    const std::string text = generated(key, SOURCE_LINES);
    state.SetLabel(language);
    size_t symbols = 0;
    for (auto _ : state) {
        auto entries = tessarin::lsp::symbol_outline_regexes(language, text);
        symbols = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["symbols"] = static_cast<double>(symbols);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(SOURCE_LINES) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

BENCHMARK(symbol_patterns_lines)->DenseRange(0, LANGUAGES.size() - 1)->Unit(benchmark::kMillisecond);

}  // namespace
