// The blame column on a well-worn file: a 10,000-line file with 5,000
// commits (made once per run with `git fast-import`). `run_git_blame` is
// timed beside the bare `git blame --porcelain --contents -` it wraps, as a
// ratio (the hardening probe, the feeding thread and the parse are the
// difference); then the main-thread cost of applying a 100,000-line blame
// to the column, and the longest main-loop stall while typing into the file
// with the column shown and refreshed after every pause.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/renderer.h"
#include "base/process.h"
#include "base/text_measure.h"
#include "editor/git/git.h"
#include "editor/git/git_blame.h"
#include "editor/view/view_access.h"
#include "git/blame.h"
#include "git_run.h"
#include "main_loop_step.h"
#include "scratch.h"
#include "ui/documents/opening.h"
#include "window_session.h"

namespace fs = std::filesystem;
using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

using bench::run_git;

constexpr int LINES = 10000;
constexpr int COMMITS = 5000;

std::string file_text(const std::vector<int>& versions) {
    std::string text;
    for (int line = 0; line < LINES; ++line)
        text += "line " + std::to_string(line) + " v" + std::to_string(versions[std::size_t(line)]) + "\n";
    return text;
}

// The checkout holding f.txt, its history written straight into a pack.
const fs::path& checkout() {
    static const fs::path made = [] {
        g_setenv("GIT_CONFIG_NOSYSTEM", "1", TRUE);
        g_setenv("GIT_CONFIG_GLOBAL", "/dev/null", TRUE);
        const fs::path top = bench::scratch_folder();
        if (!run_git(top, {"init", "-q", "-b", "main"})) std::abort();
        const std::string command = "cd '" + top.string() + "' && git fast-import --quiet";
        FILE* in = popen(command.c_str(), "w");
        if (!in) std::abort();
        std::vector<int> versions(LINES, 0);
        for (int commit = 0; commit < COMMITS; ++commit) {
            // Each commit rewrites two lines spread over the file.
            if (commit > 0) {
                versions[std::size_t((commit * 7919) % LINES)] = commit;
                versions[std::size_t((commit * 104729 + 13) % LINES)] = commit;
            }
            const std::string text = file_text(versions);
            const std::string message = "Change " + std::to_string(commit) + "\n";
            const long when = 1500000000L + commit * 3600L;
            std::fprintf(in, "commit refs/heads/main\n");
            std::fprintf(in, "author Author %d <a%d@example.org> %ld +0000\n", commit % 7, commit % 7, when);
            std::fprintf(in, "committer Bench <bench@example.org> %ld +0000\n", when);
            std::fprintf(in, "data %zu\n%s", message.size(), message.c_str());
            std::fprintf(in, "M 100644 inline f.txt\ndata %zu\n", text.size());
            std::fwrite(text.data(), 1, text.size(), in);
            std::fputs("\n", in);
        }
        if (pclose(in) != 0) std::abort();
        if (!run_git(top, {"reset", "-q", "--hard", "main"})) std::abort();
        return top;
    }();
    return made;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The committed text with one line edited, as an unsaved document holds it.
std::string edited_text(const fs::path& file) {
    std::string text;
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in) std::abort();
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
    text.insert(text.size() / 2, "typed\n");
    return text;
}

void blame_10k_lines_5000_commits(benchmark::State& state) {
    const fs::path& top = checkout();
    const fs::path file = top / "f.txt";
    const std::string text = edited_text(file);
    const fs::path input = top / ".." / (top.filename().string() + "-input.txt");
    FILE* out = std::fopen(input.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    base::ProcessCommand bare;
    bare.program = "/bin/sh";
    bare.args = {"-c", "exec git blame --porcelain --contents - -- f.txt < '" + input.string() + "'"};
    bare.folder = top;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto lines = git::run_git_blame(file, text);
        const double ours_now = seconds_since(start);
        if (!lines || lines->size() != std::size_t(LINES) + 1) state.SkipWithError("unexpected blame");
        start = Clock::now();
        auto done = base::run_process(bare);
        const double theirs_now = seconds_since(start);
        if (!done || done->wait_status != 0) state.SkipWithError("git blame failed");
        state.SetIterationTime(ours_now);
        ours += ours_now;
        theirs += theirs_now;
    }
    std::filesystem::remove(input);
    state.counters["ratio_to_bare_git"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(blame_10k_lines_5000_commits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool have_display(benchmark::State& state) {
    if (gtk_init_check()) return true;
    state.SkipWithError("needs a display");
    return false;
}

// 100,000 lines from 5,000 commits in runs of 20, applied over an earlier
// blame of the same size: what the main thread pays when a result arrives
// (the column is folded and measured on the worker beforehand: worker_ms).
void apply_100k_line_blame(benchmark::State& state) {
    if (!have_display(state)) return;
    std::vector<git::BlameCommit> commits;
    for (int c = 0; c < 5000; ++c) {
        char id[41];
        std::snprintf(id, sizeof id, "%040x", c + 1);
        commits.push_back({id, "Author " + std::to_string(c % 37), "Summary of change " + std::to_string(c),
                           1500000000 + c * 3600});
    }
    std::vector<git::BlameCommit> lines;
    for (int line = 0; line < 100000; ++line) lines.push_back(commits[std::size_t((line / 20) % 5000)]);
    auto renderer = base::adopt_ref(TESSARIN_GIT_BLAME_RENDERER(
        g_object_ref_sink(g_object_new(TESSARIN_TYPE_GIT_BLAME_RENDERER, nullptr))));
    gtk_source_gutter_renderer_set_xpad(GTK_SOURCE_GUTTER_RENDERER(renderer.get()), editor::BLAME_XPAD);
    editor::set_blame_lines(renderer.get(), lines);
    const base::TextMeasure measure = base::TextMeasure::of_widget(GTK_WIDGET(renderer.get()));
    double longest = 0;
    double longest_cpu = 0;
    double worker = 0;
    for (auto _ : state) {
        std::vector<git::BlameCommit> copy = lines;
        auto start = Clock::now();
        auto column =
            std::make_shared<const editor::BlameColumn>(editor::make_blame_column(std::move(copy), measure));
        worker += seconds_since(start);
        start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        editor::set_blame_column(renderer.get(), std::move(column));
        const double took = seconds_since(start);
        longest_cpu = std::max(longest_cpu, thread_cpu_seconds() - cpu_start);
        longest = std::max(longest, took);
        state.SetIterationTime(took);
    }
    state.counters["longest_ms"] = longest * 1000;
    // The wall time above counts the waits of a loaded machine too.
    state.counters["longest_cpu_ms"] = longest_cpu * 1000;
    state.counters["worker_ms"] = worker * 1000 / double(state.iterations());
}

BENCHMARK(apply_100k_line_blame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Three bursts of typing, each followed by a pause that refreshes the
// column, then the wait for the last blame: the longest single main-loop
// iteration meanwhile.
void typing_with_blame_shown(benchmark::State& state) {
    if (!have_display(state)) return;
    // Drawn as the program draws on this display.
    app::choose_renderer();
    const fs::path& top = checkout();
    for (auto _ : state) {
        bench::Session session("x");
        ui::open_path(session.window(), top / "f.txt");
        TessarinEditorView* view = nullptr;
        const auto opened = Clock::now();
        while (seconds_since(opened) < 30) {
            g_main_context_iteration(nullptr, FALSE);
            view = ui::current_view(session.window());
            if (view && editor::document_text(view).size() > 1000) break;
        }
        if (!view || editor::document_text(view).size() <= 1000) {
            state.SkipWithError("the file did not open");
            return;
        }
        g_action_group_activate_action(G_ACTION_GROUP(session.window()), "git-blame", nullptr);
        editor::BlameViewState& blame = editor::blame_state(view);
        double longest = 0;
        double longest_cpu = 0;
        auto spin_for = [&](double seconds, auto done) {
            const auto begin = Clock::now();
            while (seconds_since(begin) < seconds && !done()) {
                const bench::Step step = bench::step_main_loop(false);
                longest = std::max(longest, step.wall_ms / 1000);
                longest_cpu = std::max(longest_cpu, step.cpu_ms);
            }
        };
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter middle;
        gtk_text_buffer_get_iter_at_line(buffer, &middle, LINES / 2);
        gtk_text_buffer_place_cursor(buffer, &middle);
        for (int burst = 0; burst < 3; ++burst) {
            for (int key = 0; key < 10; ++key) {
                gtk_text_buffer_insert_at_cursor(buffer, "x", 1);
                spin_for(0.03, [] { return false; });
            }
            spin_for(1.4, [] { return false; });
        }
        const auto applied = blame.applied;
        spin_for(120, [&] { return blame.applied > applied && blame.finished == blame.started; });
        state.SetIterationTime(longest);
        state.counters["longest_stall_ms"] = longest * 1000;
        state.counters["longest_stall_cpu_ms"] = longest_cpu;
        editor::set_modified(view, false);
    }
}

BENCHMARK(typing_with_blame_shown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
