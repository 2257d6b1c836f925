// The Text menu's heavy transforms on a million lines (about 50 MiB), and
// Sort Lines on a document of that size in a real buffer, undo history
// included. With TESSARIN_TRANSFORM_FILE set the text is read from that
// file (bench/transforms_compare.sh passes the file the peer tools read).

#include <benchmark/benchmark.h>
#include <gtksourceview/gtksource.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/gobject.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/transforms.h"

namespace {

constexpr size_t LINES = 1'000'000;

// Lines of lower-case words, about 50 bytes each, one line in eight a
// repeat of an earlier one, the same on every run.
std::string generated_text() {
    static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo",   "foxtrot", "golf",
                                        "hotel", "india", "juliet",  "kilo",  "lima",   "mike",    "november",
                                        "oscar", "papa",  "quebec",  "romeo", "sierra", "tango"};
    std::mt19937 random(12345);
    std::string text;
    text.reserve(LINES * 52);
    std::vector<size_t> starts;
    starts.reserve(LINES);
    for (size_t i = 0; i < LINES; ++i) {
        if (i > 0 && random() % 8 == 0) {
            const size_t from = starts[random() % starts.size()];
            const size_t to = text.find('\n', from);
            starts.push_back(text.size());
            text.append(text, from, to - from + 1);
            continue;
        }
        starts.push_back(text.size());
        const size_t start = text.size();
        while (text.size() - start < 44) {
            if (text.size() > start) text += ' ';
            text += words[random() % std::size(words)];
        }
        text += '\n';
    }
    return text;
}

const std::string& input() {
    static const std::string text = [] {
        if (const char* path = std::getenv("TESSARIN_TRANSFORM_FILE"))
            return tessarin::base::read_file(path).value_or("");
        return generated_text();
    }();
    return text;
}

template <typename F>
void run_transform(benchmark::State& state, F transform) {
    const std::string& text = input();
    for (auto _ : state) benchmark::DoNotOptimize(transform(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void transform_sort(benchmark::State& state) {
    run_transform(state,
                  [](const std::string& t) { return tessarin::editor::sort_lines(t, false, false, false); });
}
void transform_dedup(benchmark::State& state) {
    run_transform(state, [](const std::string& t) { return tessarin::editor::dedup_lines(t); });
}
void transform_upper(benchmark::State& state) {
    run_transform(state, [](const std::string& t) { return tessarin::editor::upper_case(t); });
}
void transform_wrap(benchmark::State& state) {
    run_transform(state, [](const std::string& t) { return tessarin::editor::hard_wrap(t, 80); });
}

BENCHMARK(transform_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(transform_dedup)->Unit(benchmark::kMillisecond);
BENCHMARK(transform_upper)->Unit(benchmark::kMillisecond);
BENCHMARK(transform_wrap)->Unit(benchmark::kMillisecond);

// The process's peak resident size so far, in MiB.
double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Sort Lines on the whole document of a buffer: reading its text, sorting,
// writing back as one undo step. The counters give the process's peak
// resident size and how much the sort raised it above the loaded document.
void sort_in_buffer(benchmark::State& state) {
    const std::string& text = input();
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = tessarin::base::adopt_ref(gtk_source_buffer_new(nullptr));
        GtkTextBuffer* b = GTK_TEXT_BUFFER(buffer.get());
        gtk_text_buffer_begin_irreversible_action(b);
        gtk_text_buffer_set_text(b, text.data(), int(text.size()));
        gtk_text_buffer_end_irreversible_action(b);
        tessarin::editor::Bookmarks marks;
        const double before = peak_mib();
        state.ResumeTiming();
        tessarin::editor::transform_buffer(b, marks, true, [](std::string_view t) {
            return tessarin::editor::sort_lines(t, false, false, false);
        });
        state.PauseTiming();
        growth = std::max(growth, peak_mib() - before);
        if (!gtk_text_buffer_get_can_undo(b)) state.SkipWithError("the sort left no undo step");
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = peak_mib();
    state.counters["sort_added_MiB"] = growth;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(sort_in_buffer)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
