// What switching a window between two projects of 30 open documents each
// costs, from the go-ahead until the last document is in its tab and the
// main loop is idle, beside opening the same 30 files from the command line
// (the application's open handler) into a window that has none. The switch
// also saves the session it leaves, closes 30 documents and reads the new
// project's session; it must cost little more than the opening itself.
// Needs a display: run it under tests/support/run-under-display
// (bench/project_switch_bench.sh). Runs in a temporary home.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "config/project.h"
#include "ui/documents/closing.h"
#include "ui/window/main_window.h"
#include "ui/window/window_builder.h"
#include "ui/documents/opening.h"
#include "ui/projects/projects.h"
#include "ui/window/tabs.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int DOCUMENTS = 30;

// A temporary home for the whole run, removed at exit.
const fs::path& bench_home() {
    static const fs::path made = [] {
        const fs::path top = bench::scratch_folder();
        for (const char* sub : {"home", "config", "cache"}) fs::create_directories(top / sub);
        g_setenv("HOME", (top / "home").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (top / "config").c_str(), TRUE);
        g_setenv("XDG_CACHE_HOME", (top / "cache").c_str(), TRUE);
        return top;
    }();
    return made;
}

// A project folder with its project file and DOCUMENTS source files of
// about 16 KB each.
config::Project make_project(const std::string& name, std::vector<fs::path>& files) {
    const fs::path folder = bench_home() / name;
    fs::create_directories(folder);
    std::string text;
    for (int line = 0; text.size() < (16 << 10); ++line)
        text += "static int value_" + std::to_string(line) + " = compute(" + std::to_string(line) + ", \"" +
                name + "\");\n";
    for (int i = 0; i < DOCUMENTS; ++i) {
        const fs::path file = folder / ("unit" + std::to_string(i) + ".c");
        FILE* out = std::fopen(file.c_str(), "w");
        if (!out) std::abort();
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        files.push_back(file);
    }
    config::Project project = config::project_file_name(folder, name);
    if (!config::write_project_file(project)) std::abort();
    return project;
}

// Until every document is read whole and nothing is left to run now.
void until_idle(ui::TabView* tabs) {
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        bool loading = false;
        for (const auto& view : ui::views(tabs)) loading = loading || ui::is_loading(view.get());
        if (!loading) return;
        g_main_context_iteration(nullptr, TRUE);
    }
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void project_switch_vs_command_line_open(benchmark::State& state) {
    bench_home();
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    std::vector<fs::path> files_a, files_b;
    const config::Project a = make_project("alpha", files_a);
    const config::Project b = make_project("beta", files_b);

    const std::string id = "com.brenmoralgroup.tessarin.bench" + std::to_string(getpid());
    auto app = base::adopt_ref(
        app::new_app(id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
    if (!g_application_register(G_APPLICATION(app.get()), nullptr, nullptr)) {
        state.SkipWithError("the application could not be registered");
        return;
    }
    auto window = base::adopt_ref(ui::open_new_window(GTK_APPLICATION(app.get())));
    ui::TabView* tabs = ui::window_state(window).tab_view.get();

    // Each project's session holds its 30 documents.
    for (const auto* p : {&a, &b}) {
        ui::confirm_switch_project(window, config::clone_project(*p));
        until_idle(tabs);
        for (const auto& file : p == &a ? files_a : files_b) ui::open_path(window, file);
        until_idle(tabs);
    }

    // The command line names the files of the first switch's project.
    std::vector<base::Ref<GFile>> gfiles;
    std::vector<GFile*> raw;
    for (const auto& file : files_a) {
        gfiles.push_back(base::adopt_ref(g_file_new_for_path(file.c_str())));
        raw.push_back(gfiles.back().get());
    }

    double switching = 0, opening = 0;
    bool to_a = true;
    for (auto _ : state) {
        // The switch, alternating between the two projects.
        const config::Project& target = to_a ? a : b;
        const std::vector<fs::path>& target_files = to_a ? files_a : files_b;
        auto start = Clock::now();
        ui::confirm_switch_project(window, config::clone_project(target));
        until_idle(tabs);
        const double s = ms(Clock::now() - start);
        if (ui::views(tabs).size() != DOCUMENTS)
            state.SkipWithError("the switch did not open every document");
        to_a = !to_a;

        // The same files from the command line, into a window without them.
        state.PauseTiming();
        ui::close_window_project(window);
        for (const auto& view : ui::views(tabs)) ui::remove_view(tabs, GTK_WIDGET(view.get()));
        until_idle(tabs);
        state.ResumeTiming();
        start = Clock::now();
        g_application_open(G_APPLICATION(app.get()), raw.data(), static_cast<int>(raw.size()), "");
        until_idle(tabs);
        const double o = ms(Clock::now() - start);

        // Back to where the switch left the window, so the next switch
        // saves this project's session with its documents.
        state.PauseTiming();
        for (const auto& view : ui::views(tabs)) ui::remove_view(tabs, GTK_WIDGET(view.get()));
        ui::set_project(window, config::clone_project(target));
        for (const auto& file : target_files) ui::open_path(window, file);
        until_idle(tabs);
        state.ResumeTiming();
        switching += s;
        opening += o;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["switch_ms"] = switching / n;
    state.counters["open_ms"] = opening / n;
    state.counters["switch_over_open"] = opening > 0 ? switching / opening : 0;

    gtk_window_destroy(GTK_WINDOW(window.get()));
    window.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_signal_emit_by_name(app.get(), "shutdown");
}

BENCHMARK(project_switch_vs_command_line_open)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
