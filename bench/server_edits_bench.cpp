// What a user waits for when a server changes or lists code: 10,000
// formatting edits applied to a 50,000-line document as one undo step (to
// a bare buffer, and to a document in a window, whose listeners hear the
// edits too); the longest main-loop turn while they go into a shown
// window, at once and a slice at a time as Format Document puts them
// (goal: none above 50 ms; beside it the longest frame and the longest
// turn besides its frame); and the lines of 5,000 references in 500 files
// no tab shows, each file read once. The window runs need a display: run
// under tests/support/run-under-display.

#include <benchmark/benchmark.h>
#include <gtksourceview/gtksource.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "editor/lsp/text_edits.h"
#include "frame_time.h"
#include "lsp/location_lines.h"
#include "main_loop_step.h"
#include "scratch.h"
#include "window_session.h"

using namespace tessarin;

namespace {

constexpr int LINES = 50'000;

std::string messy_document() {
    std::string text;
    for (int i = 0; i < LINES; ++i)
        text += "int  value" + std::to_string(i) + "=" + std::to_string(i) + ";\n";
    return text;
}

// Every fifth line: the double blank becomes one, and blanks go around "=".
std::vector<lsp::TextEdit> formatting_edits() {
    std::vector<lsp::TextEdit> edits;
    for (uint32_t line = 0; line < uint32_t(LINES) && edits.size() < 10'000; line += 5) {
        const uint32_t name_end = 9 + uint32_t(std::to_string(line).size()) + 1;
        edits.push_back({{{line, 3}, {line, 5}}, " "});
        edits.push_back({{{line, name_end}, {line, name_end + 1}}, " = "});
    }
    return edits;
}

void FormattingEditsOnALargeDocument(benchmark::State& state) {
    const std::string text = messy_document();
    const auto edits = formatting_edits();
    for (auto _ : state) {
        state.PauseTiming();
        auto buffer = base::adopt_ref(gtk_source_buffer_new(nullptr));
        gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buffer.get()), text.data(), int(text.size()));
        state.ResumeTiming();
        // Applied as the server's reply is, from the main loop that owns its
        // context: the buffer re-arms a timeout at each change, which costs
        // a wake-up write per change in a context nobody owns.
        g_main_context_acquire(nullptr);
        const bool applied =
            editor::apply_text_edits(GTK_TEXT_BUFFER(buffer.get()), edits, lsp::PositionEncoding::Utf16);
        g_main_context_release(nullptr);
        if (!applied) state.SkipWithError("edits refused");
    }
    state.counters["edits"] = double(edits.size());
}
BENCHMARK(FormattingEditsOnALargeDocument)->Unit(benchmark::kMillisecond);

// The same edits as Format Document puts them into an open document: every
// feature listening to the document and its buffer hears them.
void FormattingEditsInAWindow(benchmark::State& state) {
    const std::string text = messy_document();
    const auto edits = formatting_edits();
    bench::Session session(text);
    for (auto _ : state) {
        state.PauseTiming();
        editor::set_text(session.view(), text);
        bench::spin_until_idle();
        state.ResumeTiming();
        // From the loop that owns the context, as a reply is handled.
        g_main_context_acquire(nullptr);
        const bool applied = editor::apply_text_edits(session.view(), edits, lsp::PositionEncoding::Utf16);
        g_main_context_release(nullptr);
        if (!applied) state.SkipWithError("edits refused");
        state.PauseTiming();
        bench::spin_until_idle();
        state.ResumeTiming();
    }
    editor::set_modified(session.view(), false);
    state.counters["edits"] = double(edits.size());
}
BENCHMARK(FormattingEditsInAWindow)->Unit(benchmark::kMillisecond);

// The longest turns while the edits go into a shown window, from the turn
// that starts them until the window has been quiet for half a second
// after (the text view lays the changed lines out again meanwhile).
void format_turns(benchmark::State& state, bool sliced) {
    using Clock = std::chrono::steady_clock;
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    const std::string text = messy_document();
    const auto edits = formatting_edits();
    bench::Session session(text);
    gtk_window_present(GTK_WINDOW(session.window()));
    // A tick, so that waiting for the quiet never blocks for good.
    const guint tick = g_timeout_add(
        10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    auto quiet_for = [](std::chrono::milliseconds span) {
        const auto until = Clock::now() + span;
        while (Clock::now() < until) g_main_context_iteration(nullptr, TRUE);
    };
    quiet_for(std::chrono::seconds(2));
    bench::FrameTime frames(GTK_WIDGET(session.window()));
    bench::Step longest, longest_frame, besides_frames;
    for (auto _ : state) {
        editor::set_text(session.view(), text);
        quiet_for(std::chrono::seconds(1));
        frames.take();
        bool applied = false;
        bool done = false;
        auto start = [&] {
            if (!sliced) {
                applied = editor::apply_text_edits(session.view(), edits, lsp::PositionEncoding::Utf16);
                done = true;
                return;
            }
            editor::apply_text_edits_in_slices(session.view(), edits, lsp::PositionEncoding::Utf16,
                                               [&](std::optional<editor::EditsRefused> refused) {
                                                   applied = !refused;
                                                   done = true;
                                               });
        };
        // Started from the loop, as a server's reply is handled.
        base::Timeout starter;
        starter.start(0, start);
        auto step = [&] {
            const bench::Step one = bench::step_main_loop(true);
            const bench::Step frame = frames.take();
            longest.wall_ms = std::max(longest.wall_ms, one.wall_ms);
            longest.cpu_ms = std::max(longest.cpu_ms, one.cpu_ms);
            longest_frame.wall_ms = std::max(longest_frame.wall_ms, frame.wall_ms);
            longest_frame.cpu_ms = std::max(longest_frame.cpu_ms, frame.cpu_ms);
            besides_frames.wall_ms = std::max(besides_frames.wall_ms, one.wall_ms - frame.wall_ms);
            besides_frames.cpu_ms = std::max(besides_frames.cpu_ms, one.cpu_ms - frame.cpu_ms);
        };
        const auto began = Clock::now();
        while (!done && Clock::now() - began < std::chrono::minutes(1)) step();
        state.counters["seconds_to_applied"] = std::chrono::duration<double>(Clock::now() - began).count();
        const auto after = Clock::now();
        while (Clock::now() - after < std::chrono::milliseconds(500)) step();
        if (!applied) state.SkipWithError("edits refused");
    }
    g_source_remove(tick);
    editor::set_modified(session.view(), false);
    state.counters["edits"] = double(edits.size());
    state.counters["longest_turn_ms"] = longest.wall_ms;
    state.counters["longest_turn_cpu_ms"] = longest.cpu_ms;
    state.counters["longest_frame_ms"] = longest_frame.wall_ms;
    state.counters["longest_frame_cpu_ms"] = longest_frame.cpu_ms;
    state.counters["longest_besides_frames_ms"] = besides_frames.wall_ms;
    state.counters["longest_besides_frames_cpu_ms"] = besides_frames.cpu_ms;
}

void FormatTurnsAtOnce(benchmark::State& state) {
    format_turns(state, false);
}
BENCHMARK(FormatTurnsAtOnce)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void FormatTurnsInSlices(benchmark::State& state) {
    format_turns(state, true);
}
BENCHMARK(FormatTurnsInSlices)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void ReferencesInClosedFiles(benchmark::State& state) {
    const auto folder = bench::scratch_folder();
    lsp::LocationLines lines;
    for (int file = 0; file < 500; ++file) {
        const auto path = folder / ("file" + std::to_string(file) + ".c");
        std::string text;
        for (int line = 0; line < 200; ++line) text += "    call_something(" + std::to_string(line) + ");\n";
        g_file_set_contents(path.c_str(), text.data(), gssize(text.size()), nullptr);
        for (uint32_t reference = 0; reference < 10; ++reference)
            lines.locations.push_back({path, {{reference * 17, 4}, {reference * 17, 18}}});
    }
    for (auto _ : state) {
        size_t reads = 0;
        benchmark::DoNotOptimize(lsp::read_location_lines(lines, &reads));
        if (reads != 500) state.SkipWithError("a file was read more than once");
    }
    state.counters["references"] = double(lines.locations.size());
}
BENCHMARK(ReferencesInClosedFiles)->Unit(benchmark::kMillisecond);

}  // namespace
