// The longest main-loop stall while the sidebar reads and shows a folder of
// 100,000 entries, beside the stall of reading the same folder on the main
// loop as one step (list, sort, make the rows' nodes, splice). Needs a
// display: run it under tests/support/run-under-display (bench/sidebar_bench.sh).

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "ui/window/sidebar.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path& big_folder() {
    static const fs::path made = [] {
        const fs::path top = bench::scratch_folder();
        for (int i = 0; i < 100000; ++i) {
            FILE* out = std::fopen((top / ("entry" + std::to_string(i) + ".txt")).c_str(), "w");
            if (!out) std::abort();
            std::fclose(out);
        }
        return top;
    }();
    return made;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// What reading the folder on the main loop as one step costs it.
double one_step_stall(const fs::path& folder) {
    auto start = Clock::now();
    auto store = base::adopt_ref(g_list_store_new(TESSARIN_TYPE_FILE_NODE));
    std::vector<base::Ref<TessarinFileNode>> nodes;
    for (auto& entry : ui::read_folder_entries(folder))
        nodes.push_back(base::adopt_ref(ui::new_file_node(entry.path, entry.is_dir)));
    std::vector<gpointer> items;
    for (auto& n : nodes) items.push_back(n.get());
    g_list_store_splice(store, 0, 0, items.data(), static_cast<guint>(items.size()));
    return ms(Clock::now() - start);
}

void sidebar_big_folder_stall(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    const fs::path& folder = big_folder();
    double longest = 0, baseline = 0;
    for (auto _ : state) {
        auto window = base::take_ref(GTK_WINDOW(gtk_window_new()));
        gtk_window_set_default_size(window, 320, 600);
        TessarinSidebar* sidebar = ui::new_sidebar();
        gtk_window_set_child(window, GTK_WIDGET(sidebar));
        gtk_window_present(window);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }

        // A 1 ms timer notes the longest gap between its runs.
        Clock::time_point last = Clock::now();
        double gap = 0;
        base::Timeout ticker;
        ticker.start_repeating(1, [&] {
            auto now = Clock::now();
            gap = std::max(gap, ms(now - last));
            last = now;
            return true;
        });
        const auto start = Clock::now();
        last = start;
        ui::set_sidebar_root(sidebar, folder);
        gap = std::max(gap, ms(Clock::now() - start));
        // Until the entries are on screen and the loop has drawn them.
        while (ui::bound_row_count(sidebar) < 3) g_main_context_iteration(nullptr, TRUE);
        const auto shown = Clock::now();
        while (ms(Clock::now() - shown) < 200) g_main_context_iteration(nullptr, TRUE);
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        longest = std::max(longest, gap);
        gtk_window_destroy(window);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        baseline = std::max(baseline, one_step_stall(folder));
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["one_step_stall_ms"] = baseline;
    state.counters["stall_ratio"] = baseline > 0 ? longest / baseline : 0;
}

BENCHMARK(sidebar_big_folder_stall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
