// Fuzzy ranking of a large listing, as Go to File and the command palette do
// it on every keystroke, and one keystroke of the command palette in a real
// window with the whole menu.
//
// The listing is the file named by TESSARIN_RANKING_LIST (one path a line,
// as bench/ranking_compare.sh writes it for fzf too), else the first 100,000
// files under /usr.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "text/ranking.h"
#include "git/file_listing.h"
#include "ui/search/go_to_file.h"
#include "ui/window/command_palette.h"
#include "ui/window/main_window.h"
#include "ui/window/window_builder.h"
#include "ui/window/menus.h"

namespace {

constexpr size_t LISTING_SIZE = 100000;

// The queries, one per benchmark argument; the compare script uses the same.
constexpr std::array<const char*, 5> QUERIES = {"gtk", "libgtk4so", "shareiconsadwaita", "pythonsite",
                                                "zzqx"};

std::vector<std::string> usr_listing() {
    std::vector<std::string> paths;
    if (const char* list = std::getenv("TESSARIN_RANKING_LIST")) {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line) && paths.size() < LISTING_SIZE;) paths.push_back(line);
        return paths;
    }
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::recursive_directory_iterator it("/usr", fs::directory_options::skip_permission_denied, error),
         end;
         it != end && paths.size() < LISTING_SIZE; it.increment(error)) {
        if (error) break;
        if (it->is_regular_file(error)) paths.push_back(it->path().lexically_relative("/usr").string());
    }
    return paths;
}

const std::vector<std::string>& listing() {
    static const std::vector<std::string> paths = usr_listing();
    return paths;
}

void rank_usr_listing(benchmark::State& state) {
    const auto& paths = listing();
    const char* query = QUERIES[static_cast<size_t>(state.range(0))];
    state.SetLabel(query);
    size_t found = 0;
    for (auto _ : state) {
        auto ranked = tessarin::text::rank_paths(query, paths);
        found = ranked.size();
        benchmark::DoNotOptimize(ranked);
    }
    state.counters["paths"] = static_cast<double>(paths.size());
    state.counters["rows"] = static_cast<double>(found);
}

BENCHMARK(rank_usr_listing)->DenseRange(0, QUERIES.size() - 1)->Unit(benchmark::kMillisecond);

// Go to File as a user types: the query one character longer per keystroke,
// ranked by the window's prepared ranker after the keystroke before it. The
// argument is the query's length; the compare script feeds fzf the same
// prefixes.
constexpr std::string_view TYPED = "shareicons";

void rank_per_keystroke(benchmark::State& state) {
    const auto& paths = listing();
    tessarin::text::PathRanker ranker(paths);
    const auto length = static_cast<size_t>(state.range(0));
    const std::string query(TYPED.substr(0, length));
    const std::string before(TYPED.substr(0, length - 1));
    state.SetLabel(query);
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ranker.rank(before);
        state.ResumeTiming();
        auto ranked = ranker.rank(query);
        found = ranked.size();
        benchmark::DoNotOptimize(ranked);
    }
    state.counters["paths"] = static_cast<double>(paths.size());
    state.counters["rows"] = static_cast<double>(found);
}

// Wall time: the ranking runs on several cores and the user waits for all.
BENCHMARK(rank_per_keystroke)->DenseRange(1, TYPED.size())->Unit(benchmark::kMillisecond)->UseRealTime();

// The same prefixes through the plain rank_paths, which prepares nothing.
void rank_plain_per_keystroke(benchmark::State& state) {
    const auto& paths = listing();
    const std::string query(TYPED.substr(0, static_cast<size_t>(state.range(0))));
    state.SetLabel(query);
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::text::rank_paths(query, paths));
}

BENCHMARK(rank_plain_per_keystroke)->DenseRange(1, TYPED.size())->Unit(benchmark::kMillisecond);

// Preparing the ranker when a listing arrives (on the listing's task thread).
void prepare_ranker(benchmark::State& state) {
    const auto& paths = listing();
    for (auto _ : state) {
        tessarin::text::PathRanker ranker(paths);
        benchmark::DoNotOptimize(ranker);
    }
    state.counters["paths"] = static_cast<double>(paths.size());
}

BENCHMARK(prepare_ranker)->Unit(benchmark::kMillisecond);

// A private home for the window's settings, an application and one window.
struct PaletteWindow {
    std::filesystem::path home;
    GtkApplication* app = nullptr;
    tessarin::ui::MainWindow* window = nullptr;
};

std::unique_ptr<PaletteWindow> open_window() {
    if (!gtk_init_check()) return nullptr;
    auto opened = std::make_unique<PaletteWindow>();
    char folder[] = "/tmp/tessarin-bench-XXXXXX";
    if (!g_mkdtemp(folder)) return nullptr;
    opened->home = folder;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        g_setenv(name, (opened->home / name).c_str(), TRUE);
    opened->app = GTK_APPLICATION(tessarin::app::new_app("com.brenmoralgroup.tessarin.bench",
                                                         GApplicationFlags(G_APPLICATION_NON_UNIQUE)));
    g_application_register(G_APPLICATION(opened->app), nullptr, nullptr);
    opened->window = tessarin::ui::open_new_window(opened->app);
    return opened;
}

void run_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void palette_keystroke(benchmark::State& state) {
    auto opened = open_window();
    if (!opened) {
        state.SkipWithError("needs a display");
        return;
    }
    auto palette = tessarin::ui::show_command_palette(opened->window);
    // The whole menu, enabled or not, with the labels as the palette shows them.
    palette->commands.clear();
    tessarin::ui::collect_menu_commands(
        G_MENU_MODEL(tessarin::ui::window_state(opened->window).menu_model.get()), "", palette->commands);
    run_pending();
    const char* query = state.range(0) == 0 ? "" : "enc utf";
    state.SetLabel(state.range(0) == 0 ? "blank" : query);
    for (auto _ : state) {
        tessarin::ui::fill_command_palette(*palette, query);
        run_pending();
    }
    state.counters["commands"] = static_cast<double>(palette->commands.size());
    if (auto picker = palette->picker->window.lock()) gtk_window_destroy(picker.get());
    palette.reset();
    gtk_window_destroy(GTK_WINDOW(opened->window));
    g_object_unref(opened->window);
    run_pending();
    g_object_unref(opened->app);
    std::error_code error;
    std::filesystem::remove_all(opened->home, error);
}

BENCHMARK(palette_keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Go to File in a real window over the same listing: one keystroke (the
// query one character longer) until the main loop is idle, the rows built
// and laid out; the argument is the query's length, as rank_per_keystroke's.
// The entry's own delay before it reports a change is not part of it.
void go_to_file_keystroke(benchmark::State& state) {
    auto opened = open_window();
    if (!opened) {
        state.SkipWithError("needs a display");
        return;
    }
    gtk_window_present(GTK_WINDOW(opened->window));
    auto go = tessarin::ui::show_go_to_file(opened->window);
    tessarin::git::FileListing files;
    files.paths = listing();
    std::sort(files.paths.begin(), files.paths.end());
    tessarin::ui::take_file_listing(*go, std::move(files));
    run_pending();
    const auto length = static_cast<size_t>(state.range(0));
    const std::string query(TYPED.substr(0, length));
    const std::string before(TYPED.substr(0, length - 1));
    state.SetLabel(query);
    // The ranking runs on a worker: until its rows are shown.
    auto settle = [&] {
        while (go->ranking || go->queued_query) g_main_context_iteration(nullptr, TRUE);
        run_pending();
    };
    for (auto _ : state) {
        state.PauseTiming();
        tessarin::ui::show_go_to_file_results(*go, before);
        settle();
        state.ResumeTiming();
        tessarin::ui::show_go_to_file_results(*go, query);
        settle();
    }
    state.counters["rows"] = static_cast<double>(go->rows.size());
    if (auto picker = go->picker->window.lock()) gtk_window_destroy(picker.get());
    go.reset();
    gtk_window_destroy(GTK_WINDOW(opened->window));
    g_object_unref(opened->window);
    run_pending();
    g_object_unref(opened->app);
    std::error_code error;
    std::filesystem::remove_all(opened->home, error);
}

BENCHMARK(go_to_file_keystroke)->DenseRange(1, TYPED.size())->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
