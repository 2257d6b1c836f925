// Go to File's listing, typing into Go to File, and Go to Symbol's built-in
// patterns.
//
// list_git_files lists the folder named by TESSARIN_LISTING_FOLDER (made by
// bench/goto_compare.sh: 100,000 files, first outside a checkout and then
// inside one); without it the benchmark is skipped. go_to_file_typed_keys
// opens Go to File on that folder in a real window and types a query one
// key at a time. The symbol patterns scan large generated C, Rust and
// Python files that hold the pathological line of many words now and then.

#include <benchmark/benchmark.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/executor.h"
#include "frame_time.h"
#include "git/file_listing.h"
#include "lsp/symbols.h"
#include "main_loop_step.h"
#include "ui/search/go_to_file.h"
#include "window_session.h"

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

// The query typed into Go to File one key at a time; bench/goto_compare.sh
// feeds fzf the same prefixes. Its first keys match every file of the tree.
constexpr std::string_view TYPED_QUERY = "part42file7c";

double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// What one typed key cost the main thread, from the key until the entry has
// reported the change, no job is left in flight (the rows are refilled) and
// a frame showing them has been drawn: the busy time of every main-loop iteration meanwhile (the
// entry's own delay before it reports, and waits for a frame, are sleep and
// not counted), the longest of those iterations, and the frames' share.
struct KeyCost {
    double busy_ms = 0;
    double busy_cpu_ms = 0;
    double longest_ms = 0;
    double frames_ms = 0;
};

// Go to File over the tree named by TESSARIN_LISTING_FOLDER in a real,
// presented window: the listing arrives, then TYPED_QUERY is typed into the
// entry key by key. Counters: key<N>_ms and key<N>_cpu_ms (the main
// thread's processor time) per key, and the median, lowest and highest over
// the keys.
void go_to_file_typed_keys(benchmark::State& state) {
    namespace fs = std::filesystem;
    using tessarin::bench::step_main_loop;
    const char* folder = std::getenv("TESSARIN_LISTING_FOLDER");
    if (!folder) {
        state.SkipWithError("TESSARIN_LISTING_FOLDER is not set");
        return;
    }
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    // A window without a project or a file offers the working folder.
    std::error_code error;
    const fs::path was = fs::current_path(error);
    fs::current_path(folder, error);
    if (error) {
        state.SkipWithError("cannot enter TESSARIN_LISTING_FOLDER");
        return;
    }
    std::vector<KeyCost> costs;
    for (auto _ : state) {
        tessarin::bench::Session session("");
        gtk_window_present(GTK_WINDOW(session.window()));
        auto go = tessarin::ui::show_go_to_file(session.window());
        while (!go->listed || !go->recent_read) g_main_context_iteration(nullptr, TRUE);
        auto picker = go->picker->window.lock();
        GtkWidget* entry = GTK_WIDGET(go->picker->entry.get());
        while (!gtk_widget_get_mapped(entry)) g_main_context_iteration(nullptr, TRUE);
        tessarin::bench::spin_until_idle();
        {
            tessarin::bench::FrameTime frames(GTK_WIDGET(picker.get()));
            size_t reported = 0;
            size_t painted = 0;
            // After Go to File's own handler, which was connected first.
            const gulong changed = g_signal_connect_swapped(entry, "search-changed",
                                                            G_CALLBACK(+[](size_t* n) { ++*n; }), &reported);
            GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(picker.get()));
            const gulong paint = g_signal_connect_swapped(clock, "after-paint",
                                                          G_CALLBACK(+[](size_t* n) { ++*n; }), &painted);
            costs.clear();
            for (size_t length = 1; length <= TYPED_QUERY.size(); ++length) {
                tessarin::bench::spin_until_idle();
                frames.take();
                KeyCost cost;
                const size_t reported_before = reported;
                const double cpu_start = tessarin::bench::thread_cpu_ms();
                const auto start = std::chrono::steady_clock::now();
                // As the entry's input method commits a typed character.
                int at = -1;
                gtk_editable_insert_text(GTK_EDITABLE(entry), TYPED_QUERY.data() + length - 1, 1, &at);
                gtk_editable_set_position(GTK_EDITABLE(entry), -1);
                cost.busy_ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                cost.busy_cpu_ms = tessarin::bench::thread_cpu_ms() - cpu_start;
                cost.longest_ms = cost.busy_ms;
                std::optional<size_t> painted_at_report;
                while (!painted_at_report || painted == *painted_at_report ||
                       g_main_context_pending(nullptr)) {
                    const tessarin::bench::Step step = step_main_loop(true);
                    cost.busy_ms += step.wall_ms;
                    cost.busy_cpu_ms += step.cpu_ms;
                    cost.longest_ms = std::max(cost.longest_ms, step.wall_ms);
                    // Rows ranked away from the main loop count once they are shown.
                    if (!painted_at_report && reported > reported_before &&
                        tessarin::base::jobs_in_flight() == 0)
                        painted_at_report = painted;
                }
                cost.frames_ms = frames.take().wall_ms;
                costs.push_back(cost);
            }
            g_signal_handler_disconnect(clock, paint);
            g_signal_handler_disconnect(entry, changed);
        }
        state.counters["rows"] = static_cast<double>(go->rows.size());
        gtk_window_destroy(picker.get());
        picker.reset();
        go.reset();
    }
    fs::current_path(was, error);
    std::vector<double> busy;
    std::vector<double> longest;
    std::vector<double> frames;
    std::vector<double> cpu;
    for (size_t i = 0; i < costs.size(); ++i) {
        state.counters["key" + std::to_string(i + 1) + "_ms"] = costs[i].busy_ms;
        state.counters["key" + std::to_string(i + 1) + "_cpu_ms"] = costs[i].busy_cpu_ms;
        busy.push_back(costs[i].busy_ms);
        cpu.push_back(costs[i].busy_cpu_ms);
        longest.push_back(costs[i].longest_ms);
        frames.push_back(costs[i].frames_ms);
    }
    state.counters["key_median_ms"] = median_of(busy);
    state.counters["key_min_ms"] = busy.empty() ? 0 : *std::min_element(busy.begin(), busy.end());
    state.counters["key_max_ms"] = busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end());
    state.counters["key_cpu_median_ms"] = median_of(cpu);
    state.counters["longest_step_median_ms"] = median_of(longest);
    state.counters["frames_median_ms"] = median_of(frames);
}

// One round a process: bench/goto_compare.sh alternates rounds with fzf.
BENCHMARK(go_to_file_typed_keys)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
