// Build output: reading lines as problems on their own (per line, over a
// generated mix of compiler, make, rustc, Python and time-stamped log
// lines, or over the file named by BUILD_OUTPUT_FILE, for
// bench/build_output_compare.sh), and a real Build page in a window
// showing a million such lines (counters: the longest main-loop stall, the
// peak resident memory), stopping `yes` after a while (counters: time
// from Stop to "Build stopped.", resident memory then), 200,000 warnings
// against the command's own time, with a bare GtkTextView given the same
// lines for the floor under it, and a build printing 1 GB. The page runs
// need a display: run under tests/support/run-under-display.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/build_commands.h"
#include "base/process.h"
#include "editor/build/build_output.h"
#include "flood.h"
#include "main_loop_step.h"
#include "scratch.h"
#include "ui/build/build_panel.h"
#include "ui/documents/opening.h"
#include "window_session.h"

namespace fs = std::filesystem;
using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

std::string generated_line(size_t i) {
    switch (i % 6) {
        case 0:
            return "src/module" + std::to_string(i % 97) + ".c:" + std::to_string(i % 5000 + 1) +
                   ":7: warning: unused variable 'x" + std::to_string(i) + "' [-Wunused-variable]";
        case 1: return "Makefile:" + std::to_string(i % 300 + 1) + ": recipe for target 'all' failed";
        case 2: return "  --> src/lib.rs:" + std::to_string(i % 900 + 1) + ":5";
        case 3: return "  File \"/srv/app/main.py\", line " + std::to_string(i % 400 + 1) + ", in handler";
        case 4:
            return "2026-12-15 06:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) +
                   " done";
        default: return "x.cpp(" + std::to_string(i % 70 + 1) + ",3): error C2143: syntax error";
    }
}

std::string generated_output(size_t lines) {
    std::string out;
    for (size_t i = 0; i < lines; ++i) {
        out += generated_line(i);
        out += '\n';
    }
    return out;
}

void parse_build_lines(benchmark::State& state) {
    std::vector<std::string> lines;
    if (const char* file = std::getenv("BUILD_OUTPUT_FILE")) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    } else {
        for (size_t i = 0; i < 100'000; ++i) lines.push_back(generated_line(i));
    }
    size_t found = 0;
    for (auto _ : state) {
        editor::BuildLineParser parser;
        size_t index = 0;
        for (const std::string& line : lines)
            found += parser.parse(editor::strip_ansi(line), index++).has_value() ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(int64_t(state.iterations() * lines.size()));
}
BENCHMARK(parse_build_lines)->Unit(benchmark::kMillisecond);

// A window whose work folder builds with `command`.
struct BuildSession {
    fs::path folder = bench::scratch_folder();
    bench::Session session{""};

    explicit BuildSession(const std::string& command) {
        g_setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), TRUE);
        config::BuildCommands commands;
        commands.projects[folder.string()] = config::Saved{command, ""};
        if (!config::write_build_commands(commands)) std::abort();
        FILE* marker = std::fopen((folder / "Makefile").c_str(), "w");
        std::fclose(marker);
        ui::open_path(session.window(), folder / "Makefile");
    }
    ui::BuildPanel& panel() { return *ui::build_panel(session.window()); }
    // The page whole and the open Makefile's marks all in place.
    bool finished() {
        return panel().state == ui::BuildRunState::Finished && !panel().run &&
               !ui::build_marks_pending(panel());
    }
};

void build_page_million_lines(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    const fs::path input = bench::scratch_folder() / "output.txt";
    std::ofstream(input) << generated_output(1'000'000);
    double stall = 0;
    double stall_cpu = 0;
    for (auto _ : state) {
        BuildSession build("cat " + input.string());
        gtk_window_present(GTK_WINDOW(build.session.window()));
        bench::spin_until_idle();
        ui::run_build_command(build.session.window());
        stall = std::max(stall, bench::spin_until([&] { return build.finished(); }, &stall_cpu));
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_stall_cpu_ms"] = stall_cpu;
    state.counters["peak_rss_mib"] = double(bench::resident_kib("VmHWM:")) / 1024;
}
BENCHMARK(build_page_million_lines)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void build_page_stop_yes(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    double stop_to_end = 0;
    long rss = 0;
    for (auto _ : state) {
        BuildSession build("yes");
        ui::run_build_command(build.session.window());
        const auto until = Clock::now() + std::chrono::seconds(10);
        bench::spin_until([&] { return Clock::now() >= until; });
        rss = bench::resident_kib("VmRSS:");
        const auto stopped = Clock::now();
        ui::stop_build(build.session.window());
        bench::spin_until([&] { return build.finished(); });
        stop_to_end = std::chrono::duration<double>(Clock::now() - stopped).count();
    }
    state.counters["stop_to_stopped_s"] = stop_to_end;
    state.counters["rss_after_10s_mib"] = double(rss) / 1024;
}
BENCHMARK(build_page_stop_yes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The tool alone: a command's wall time with its output into /dev/null.
double command_seconds(const fs::path& folder, const std::string& command) {
    const auto start = Clock::now();
    const std::string line = "cd '" + folder.string() + "' && { " + command + "; } >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) std::abort();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Spins the loop until `done`, giving the longest time the main thread was
// busy in one iteration (its waits in poll left out).
template <typename Done>
double spin_busy_until(Done done) {
    double longest = 0;
    while (!done()) longest = std::max(longest, bench::step_main_loop(true).wall_ms);
    return longest;
}

// 200,000 compiler-style warnings, each naming a file of the folder: the
// time to a complete Build page and problem list against the command's own
// time into /dev/null (the goal is at most 2x).
void build_page_warnings_vs_devnull(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    constexpr size_t LINES = 200'000;
    double ratio = 0;
    double page_s = 0;
    double alone_s = 0;
    double stall = 0;
    double problems = 0;
    for (auto _ : state) {
        // As the shell runs it; stored, every % is doubled, or the Build
        // command would read %d as the document's folder.
        const std::string command =
            "awk 'BEGIN { for (i = 0; i < " + std::to_string(LINES) +
            "; i++) printf \"src/m%d.c:%d:7: warning: unused variable x%d [-Wunused-variable]\\n\", i % 50, "
            "i % 5000 + 1, i }'";
        std::string stored;
        for (char c : command) stored += c == '%' ? std::string("%%") : std::string(1, c);
        BuildSession build(stored);
        fs::create_directories(build.folder / "src");
        for (int i = 0; i < 50; ++i)
            std::ofstream(build.folder / "src" / ("m" + std::to_string(i) + ".c")) << "\n";
        alone_s = command_seconds(build.folder, command);
        gtk_window_present(GTK_WINDOW(build.session.window()));
        bench::spin_until_idle();
        const auto start = Clock::now();
        ui::run_build_command(build.session.window());
        stall = spin_busy_until([&] { return build.finished(); });
        page_s = std::chrono::duration<double>(Clock::now() - start).count();
        problems = double(build.panel().problems.size());
        if (build.panel().problems.size() != LINES) state.SkipWithError("not every warning became a problem");
        ratio = page_s / alone_s;
    }
    state.counters["page_s"] = page_s;
    state.counters["alone_s"] = alone_s;
    state.counters["ratio"] = ratio;
    state.counters["problems"] = problems;
    state.counters["longest_step_ms"] = stall;
}
BENCHMARK(build_page_warnings_vs_devnull)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The floor under build_page_warnings_vs_devnull: the same 200,000 lines
// put into a bare GtkTextView in a window as the page puts them (2,000 a
// turn, scrolled to the end, the oldest dropped past 100,000 lines), no
// parsing, tags or marks, until the loop is idle, against the command's
// own time into /dev/null.
void build_page_bare_text_view_reference(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    constexpr size_t LINES = 200'000;
    const std::string command = "awk 'BEGIN { for (i = 0; i < " + std::to_string(LINES) +
                                "; i++) printf \"src/m%d.c:%d:7: warning: unused variable x%d "
                                "[-Wunused-variable]\\n\", i % 50, i % 5000 + 1, i }'";
    const fs::path folder = bench::scratch_folder();
    double view_s = 0;
    double alone_s = 0;
    for (auto _ : state) {
        alone_s = command_seconds(folder, command);
        std::vector<std::string> chunks;
        for (size_t i = 0; i < LINES; i += ui::BUILD_LINES_PER_TICK) {
            std::string chunk;
            for (size_t j = i; j < std::min(LINES, i + ui::BUILD_LINES_PER_TICK); ++j)
                chunk += "src/m" + std::to_string(j % 50) + ".c:" + std::to_string(j % 5000 + 1) +
                         ":7: warning: unused variable x" + std::to_string(j) + " [-Wunused-variable]\n";
            chunks.push_back(std::move(chunk));
        }
        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 900, 300);
        GtkWidget* scrolled = gtk_scrolled_window_new();
        GtkWidget* view = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
        gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
        gtk_window_set_child(GTK_WINDOW(window), scrolled);
        gtk_window_present(GTK_WINDOW(window));
        bench::spin_until_idle();
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        GtkTextMark* end_mark = gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);
        const auto start = Clock::now();
        size_t next = 0;
        // Each chunk at the page's lowest priority, after GTK's own work.
        while (next < chunks.size()) {
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_insert(buffer, &end, chunks[next].data(), int(chunks[next].size()));
            ++next;
            const int lines = gtk_text_buffer_get_line_count(buffer);
            if (size_t(lines) > ui::BUILD_KEEP_LINES) {
                GtkTextIter from;
                GtkTextIter to;
                gtk_text_buffer_get_start_iter(buffer, &from);
                gtk_text_buffer_get_iter_at_line(buffer, &to, int(ui::BUILD_DROP_SLICE));
                gtk_text_buffer_delete(buffer, &from, &to);
            }
            gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view), end_mark);
            while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        }
        bench::spin_until_idle();
        view_s = std::chrono::duration<double>(Clock::now() - start).count();
        gtk_window_destroy(GTK_WINDOW(window));
        bench::spin_until_idle();
    }
    state.counters["view_s"] = view_s;
    state.counters["alone_s"] = alone_s;
    state.counters["ratio"] = view_s / alone_s;
}
BENCHMARK(build_page_bare_text_view_reference)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A build printing 1 GB: resident memory above idle at its peak and once
// it is over, the longest main-loop step while it ran, and the time from
// the application's Quit, given 3 s into another such build, until the
// application has shut down with no child left (the goals: under 300 MB,
// under 100 ms, within 2 s).
void build_page_gigabyte(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    const std::string command =
        "yes 'a line of build output that says nothing in particular, again and "
        "again and again' | head -c 1000000000";
    bench::FloodFigures figures;
    double quit_s = 0;
    double lines = 0;
    for (auto _ : state) {
        {
            BuildSession build(command);
            gtk_window_present(GTK_WINDOW(build.session.window()));
            bench::spin_until_idle();
            figures = bench::measure_flood([&] { ui::run_build_command(build.session.window()); },
                                           [&] { return build.finished(); });
            lines = double(build.panel().parsed_lines);
            if (build.panel().end_text.rfind("Build succeeded", 0) != 0)
                state.SkipWithError("the build did not succeed");
        }
        const size_t children = base::live_children();
        BuildSession build(command);
        gtk_window_present(GTK_WINDOW(build.session.window()));
        bench::spin_until_idle();
        quit_s = bench::quit_during_flood(
            build.session, [&] { ui::run_build_command(build.session.window()); }, 3, children);
    }
    state.counters["peak_above_idle_mib"] = figures.peak_above_idle_mib;
    state.counters["after_above_idle_mib"] = figures.after_above_idle_mib;
    state.counters["longest_step_ms"] = figures.longest_step_ms;
    state.counters["longest_step_cpu_ms"] = figures.longest_step_cpu_ms;
    state.counters["lines"] = lines;
    state.counters["quit_s"] = quit_s;
}
BENCHMARK(build_page_gigabyte)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
