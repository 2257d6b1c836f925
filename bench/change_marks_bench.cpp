// The change-marks comparison of a 100,000-line document against its
// committed text (one edit, 100 scattered edits, and so many edits that the
// search stops at its bound), and the unified line diff at the largest size
// its table takes, each beside `git diff --no-index` on the same pair of
// files in one run (process start included), as ratios. Then the longest
// main-loop stall while typing into that document in a window with its
// marks on, each key followed by its recomputation, and the first
// recomputation after the document is loaded from its file in a checkout
// (goal: at most 16 ms of main-thread time for each).

#include <benchmark/benchmark.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "base/process.h"
#include "editor/view/document.h"
#include "editor/git/git.h"
#include "git_run.h"
#include "scratch.h"
#include "text/git/line_diff.h"
#include "ui/documents/opening.h"
#include "window_session.h"

namespace fs = std::filesystem;
using namespace tessarin;

namespace {

constexpr int LINES = 100000;

std::string document(int lines, int changed_every, int offset) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const bool changed = changed_every > 0 && i % changed_every == offset;
        text +=
            (changed ? "edited line " : "line ") + std::to_string(i) + " of the document, with some text\n";
    }
    return text;
}

void write(const fs::path& path, const std::string& text) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `ours` on the pair against `git diff --no-index` on the same two files.
template <typename Ours>
void beside_git(benchmark::State& state, const std::string& committed, const std::string& text, Ours ours) {
    const fs::path folder = bench::scratch_folder();
    write(folder / "committed.txt", committed);
    write(folder / "document.txt", text);
    base::ProcessCommand git;
    git.program = "git";
    git.args = {"diff", "--no-index", "--no-color", "committed.txt", "document.txt"};
    git.folder = folder;
    git.output = base::Stream::Null;
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ours();
        const double mine_now = seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (!base::run_process(git)) state.SkipWithError("git diff did not run");
        theirs += seconds_since(start);
        state.SetIterationTime(mine_now);
        mine += mine_now;
    }
    state.counters["ratio_to_git_diff"] = theirs > 0 ? mine / theirs : 0;
}

void change_marks_100k(benchmark::State& state) {
    // 0: one edit; else every n-th line edited.
    const int every = int(state.range(0));
    const std::string base = document(LINES, 0, 0);
    const std::string text = every == 0 ? document(LINES, LINES, LINES / 2) : document(LINES, every, 7);
    std::size_t hunks = 0;
    beside_git(state, base, text, [&] {
        auto result = text::change_hunks(base, text);
        hunks = result.size();
        benchmark::DoNotOptimize(result);
    });
    state.counters["hunks"] = double(hunks);
}

// 1 edit, 100 scattered edits, and 5,000 edited lines (10,000 edits: past
// the 4,000-pass bound, one hunk).
BENCHMARK(change_marks_100k)
    ->Arg(0)
    ->Arg(LINES / 100)
    ->Arg(LINES / 5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void line_diff_table_limit(benchmark::State& state) {
    // 2,827 lines without a final line feed: 2,828 × 2,828 table cells.
    std::string base = document(2827, 0, 0);
    std::string text = document(2827, 28, 3);
    base.pop_back();
    text.pop_back();
    beside_git(state, base, text, [&] { benchmark::DoNotOptimize(text::line_diff(base, text, "a", "b")); });
}

BENCHMARK(line_diff_table_limit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The main thread's own CPU time: what it spends, not what a loaded
// machine makes it wait for a core.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The longest single main-loop dispatch, in wall time and in main-thread
// time.
struct Stall {
    double wall = 0;
    double thread = 0;
    void add(const Stall& other) {
        wall = std::max(wall, other.wall);
        thread = std::max(thread, other.thread);
    }
};

// Runs the main loop until the view's marks are recomputed, and gives the
// longest single dispatch meanwhile: what a user feels as a stall. The loop
// never blocks, so waiting for the timer or the worker counts as no stall.
Stall longest_dispatch_until_marked(editor::GitViewState& git) {
    Stall longest;
    while (editor::git_marks_pending(git)) {
        const auto start = std::chrono::steady_clock::now();
        const double thread_start = thread_seconds();
        if (g_main_context_iteration(nullptr, FALSE))
            longest.add({seconds_since(start), thread_seconds() - thread_start});
    }
    return longest;
}

// Typing one letter at a time into a real window's 100,000-line document
// whose marks are on, 0: one edit from the committed text, else 100
// scattered ones: the longest main-loop dispatch between a key and its
// marks, in wall time and in main-thread time (goal: at most 16 ms; the
// iteration time is the main-thread time). The first comparison after the
// document is set without a file, which has to read the whole text out of
// the buffer once, is reported beside it.
void typing_main_thread_stall(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return;
    }
    const int every = int(state.range(0));
    const std::string base = document(LINES, 0, 0);
    bench::Session session(every == 0 ? base : document(LINES, every, 7));
    TessarinEditorView* view = session.view();
    editor::install_git_marks(view);
    editor::GitViewState& git = editor::git_state(view);
    editor::set_git_marks_delay(view, 1);
    git.base = std::make_shared<const std::string>(base);
    const auto first_start = std::chrono::steady_clock::now();
    const double first_thread_start = thread_seconds();
    editor::compute_change_marks(git);
    Stall first{seconds_since(first_start), thread_seconds() - first_thread_start};
    first.add(longest_dispatch_until_marked(git));
    GtkTextBuffer* buffer = session.buffer();
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line(buffer, &iter, LINES / 2);
    gtk_text_buffer_place_cursor(buffer, &iter);
    Stall longest;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double thread_start = thread_seconds();
        gtk_text_buffer_insert_at_cursor(buffer, "x", 1);
        Stall stall{seconds_since(start), thread_seconds() - thread_start};
        stall.add(longest_dispatch_until_marked(git));
        longest.add(stall);
        state.SetIterationTime(stall.thread);
    }
    state.counters["longest_stall_ms"] = longest.wall * 1000;
    state.counters["longest_main_thread_ms"] = longest.thread * 1000;
    state.counters["first_without_file_main_thread_ms"] = first.thread * 1000;
    state.counters["hunks"] = double(git.hunks.size());
}

BENCHMARK(typing_main_thread_stall)
    ->Arg(0)
    ->Arg(LINES / 100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// A checkout whose doc.txt holds the 100,000-line document in HEAD and,
// in the work tree, the document with one edit (0) or every n-th line
// edited.
fs::path checkout_with_edits(int every) {
    g_setenv("GIT_CONFIG_NOSYSTEM", "1", TRUE);
    g_setenv("GIT_CONFIG_GLOBAL", "/dev/null", TRUE);
    const fs::path top = bench::scratch_folder();
    write(top / "doc.txt", document(LINES, 0, 0));
    if (!bench::run_git(top, {"init", "-q", "-b", "main"}) || !bench::run_git(top, {"add", "doc.txt"}) ||
        !bench::run_git(top, {"-c", "user.name=Bench", "-c", "user.email=bench@example.org", "commit", "-q",
                              "-m", "Document"}))
        std::abort();
    write(top / "doc.txt", every == 0 ? document(LINES, LINES, LINES / 2) : document(LINES, every, 7));
    return top;
}

// The first change marks after a 100,000-line document is loaded from its
// file in a checkout (0: one edit from the committed text, else 100
// scattered ones): the committed text is fetched and the document compared
// with it, and the longest main-loop dispatch from the load's end until the
// marks show is what a user feels (goal: at most 16 ms; the iteration time
// is the main-thread time). Each iteration loads the file again, as a
// reload does, once the window is idle.
void first_marks_after_load(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return;
    }
    const fs::path top = checkout_with_edits(int(state.range(0)));
    bench::Session session("x");
    ui::open_path(session.window(), top / "doc.txt");
    TessarinEditorView* view = nullptr;
    const auto opened = std::chrono::steady_clock::now();
    while (seconds_since(opened) < 60) {
        g_main_context_iteration(nullptr, FALSE);
        view = ui::current_view(session.window());
        if (view && editor::text_buffer(view) && !ui::is_loading(view) &&
            gtk_text_buffer_get_line_count(editor::text_buffer(view)) > LINES / 2)
            break;
    }
    if (!view || ui::is_loading(view)) {
        state.SkipWithError("the file did not open");
        return;
    }
    editor::GitViewState& git = editor::git_state(view);
    auto marked = [&] {
        return git.fetches_started > 0 && git.fetches_finished == git.fetches_started &&
               !editor::git_marks_pending(git);
    };
    while (!marked()) g_main_context_iteration(nullptr, FALSE);
    Stall longest;
    std::uint64_t chars_read = 0;
    for (auto _ : state) {
        bench::spin_until_idle();
        const std::uint64_t read_before = git.chars_read;
        const auto start = std::chrono::steady_clock::now();
        const double thread_start = thread_seconds();
        editor::document(view).loaded.emit();
        Stall stall{seconds_since(start), thread_seconds() - thread_start};
        while (!marked()) {
            const auto at = std::chrono::steady_clock::now();
            const double thread_at = thread_seconds();
            if (g_main_context_iteration(nullptr, FALSE))
                stall.add({seconds_since(at), thread_seconds() - thread_at});
        }
        longest.add(stall);
        chars_read = std::max(chars_read, git.chars_read - read_before);
        state.SetIterationTime(stall.thread);
    }
    state.counters["longest_stall_ms"] = longest.wall * 1000;
    state.counters["longest_main_thread_ms"] = longest.thread * 1000;
    state.counters["buffer_chars_read"] = double(chars_read);
    state.counters["hunks"] = double(git.hunks.size());
}

BENCHMARK(first_marks_after_load)
    ->Arg(0)
    ->Arg(LINES / 100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
