// The Markdown preview: converting a 1 MB README to the preview's markup
// (bench/markdown_compare.sh sets it against the parser's own command line),
// and in a real window with the pane shown, the main thread's part of a
// refresh after one keystroke in a 100 KB README and the longest main-loop
// step meanwhile.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/renderer.h"
#include "base/executor.h"
#include "editor/markup/markup.h"
#include "editor/view/view_access.h"
#include "ui/markup/preview.h"
#include "ui/markup/preview_pane.h"
#include "main_loop_step.h"
#include "window_session.h"

using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

// One of every construct the preview draws, about 1.6 KB.
std::string every_construct(int n) {
    std::ostringstream out;
    out << "# Section " << n
        << "\n\nSome *emphasis*, **strong**, ~~struck~~, `code` and a [link](https://example.org/" << n
        << ") with a footnote[^f" << n << "].\n\n"
        << "> A quote\n> over two lines\n>\n> > nested\n\n"
        << "- item one\n- item two\n  - nested item\n- [x] done\n- [ ] to do\n\n"
        << "3. three\n4. four\n\n"
        << "```\nfenced code < with > entities & more\nsecond line\n```\n\n"
        << "| Name | Value | Note |\n|------|------:|:----:|\n| a | 1 | x |\n| b | 2 | y |\n\n"
        << "<div>raw html</div>\n\n---\n\n![image](logo.png)\n\n"
        << "[^f" << n << "]: The footnote text.\n\n";
    return out.str();
}

// Debian's README.md files joined, then generated text up to `size` bytes;
// TESSARIN_MARKDOWN_FILE names a file to use instead.
std::string readme(size_t size) {
    if (const char* path = std::getenv("TESSARIN_MARKDOWN_FILE")) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string text;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", error);
         !error && it != std::filesystem::recursive_directory_iterator() && text.size() < size / 2;
         it.increment(error)) {
        if (it->path().filename() != "README.md") continue;
        std::ifstream in(it->path());
        text += std::string(std::istreambuf_iterator<char>(in), {});
        text += "\n\n";
    }
    for (int n = 0; text.size() < size; ++n) text += every_construct(n);
    text.resize(size);
    return text;
}

void markdown_to_pango(benchmark::State& state) {
    const std::string text = readme(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(editor::markdown_to_pango(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(markdown_to_pango)->Unit(benchmark::kMillisecond);

// Spins the loop until the background is quiet: the longest time one
// iteration kept the main thread busy, and the sum of those times.
struct Quiet {
    double longest_ms = 0;
    double longest_cpu_ms = 0;
    double busy_ms = 0;
};
Quiet spin_until_quiet() {
    Quiet quiet;
    do {
        const bench::Step step = bench::step_main_loop(base::jobs_in_flight() > 0);
        quiet.longest_ms = std::max(quiet.longest_ms, step.wall_ms);
        quiet.longest_cpu_ms = std::max(quiet.longest_cpu_ms, step.cpu_ms);
        quiet.busy_ms += step.wall_ms;
    } while (base::jobs_in_flight() > 0 || g_main_context_pending(nullptr));
    return quiet;
}

// One letter typed in the middle of a 100 KB README with the pane shown,
// then the wait until the background is quiet.
void preview_keystroke(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    // Drawn as the program draws on this display.
    app::choose_renderer();
    bench::Session session{readme(100 * 1024)};
    editor::set_language(session.view(), "markdown");
    gtk_window_present(GTK_WINDOW(session.window()));
    ui::toggle_preview(session.window());
    spin_until_quiet();
    GtkTextBuffer* buffer = session.buffer();
    double longest = 0;
    double longest_cpu = 0;
    double busy = 0;
    for (auto _ : state) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, 50 * 1024);
        gtk_text_buffer_insert(buffer, &at, "x", 1);
        // The main thread's part: reading and comparing the text, then
        // splicing the converted blocks once the worker is done.
        ui::render_preview(session.window());
        const Quiet quiet = spin_until_quiet();
        longest = std::max(longest, quiet.longest_ms);
        longest_cpu = std::max(longest_cpu, quiet.longest_cpu_ms);
        busy += quiet.busy_ms;
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = longest_cpu;
    state.counters["busy_ms"] = busy / double(state.iterations());
}
BENCHMARK(preview_keystroke)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// What a user waits for on showing the pane beside a 1 MB README, in a
// fresh window each round (not timed): from the toggle until the converted
// text is in the pane ("shown_ms", the time to the first frame that can
// show it), and until the main loop is idle again with the pane's text
// laid out (the benchmark's time); the longest main-loop step meanwhile.
void preview_open(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    app::choose_renderer();
    const std::string text = readme(1 << 20);
    double longest = 0;
    double shown_ms = 0;
    for (auto _ : state) {
        bench::Session session{text};
        editor::set_language(session.view(), "markdown");
        gtk_window_present(GTK_WINDOW(session.window()));
        spin_until_quiet();
        const auto start = Clock::now();
        ui::toggle_preview(session.window());
        GtkTextBuffer* pane = nullptr;
        Quiet quiet;
        auto step = [&] {
            const bench::Step one = bench::step_main_loop(base::jobs_in_flight() > 0);
            quiet.longest_ms = std::max(quiet.longest_ms, one.wall_ms);
        };
        while (!pane || gtk_text_buffer_get_char_count(pane) == 0) {
            step();
            pane = gtk_text_view_get_buffer(ui::preview_text_view(session.window()));
        }
        shown_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        while (base::jobs_in_flight() > 0 || g_main_context_pending(nullptr)) step();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        longest = std::max(longest, quiet.longest_ms);
    }
    state.counters["shown_ms"] = shown_ms / double(state.iterations());
    state.counters["longest_step_ms"] = longest;
}
BENCHMARK(preview_open)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
