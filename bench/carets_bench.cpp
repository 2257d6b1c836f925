// Editing at many carets in a real window, as a user waits for it (until
// the program is idle again): Select All Occurrences of "e" in 1 MiB of
// prose (the file named by TESSARIN_CARETS_BENCH_FILE), and typing a
// character, Return, BackSpace, a paste of one line per caret and one Undo
// at 2,000, 10,000 and 40,000 carets. bench/carets_bench.sh makes the file,
// runs these under a virtual display, prints how each count's time grows
// against the count and sets Select All Occurrences beside sed.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "editor/view/caret_view.h"
#include "editor/view/cursors.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "ui/window/main_window.h"
#include "window_session.h"

namespace {

using namespace tessarin;
using bench::Session;
using bench::spin_until_idle;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool have_display(benchmark::State& state) {
    if (gtk_init_check()) return true;
    state.SkipWithError("needs a display");
    return false;
}

void select_all_occurrences(benchmark::State& state) {
    const char* path = std::getenv("TESSARIN_CARETS_BENCH_FILE");
    if (!path) {
        state.SkipWithError("runs through bench/carets_bench.sh, which makes its document");
        return;
    }
    if (!have_display(state)) return;
    const std::string text = base::read_file(path).value_or("");
    for (auto _ : state) {
        Session session(text);
        GtkTextIter start, end;
        gtk_text_buffer_get_start_iter(session.buffer(), &start);
        if (!gtk_text_iter_forward_search(&start, "e", GtkTextSearchFlags(0), &start, &end, nullptr)) {
            state.SkipWithError("no \"e\" in the document");
            return;
        }
        gtk_text_buffer_select_range(session.buffer(), &end, &start);
        spin_until_idle();
        const auto begin = Clock::now();
        g_action_group_activate_action(G_ACTION_GROUP(session.window()), "select-all-occurrences", nullptr);
        spin_until_idle();
        state.SetIterationTime(seconds_since(begin));
        state.counters["carets"] =
            double(editor::extra_carets(editor::caret_view(session.view()).get()).size() + 1);
    }
}

enum Edit { TYPE, RETURN, BACKSPACE, PASTE, UNDO };

// One edit at `carets` carets, one at the end of each of as many lines.
void edit_at_carets(benchmark::State& state) {
    if (!have_display(state)) return;
    const auto edit = Edit(state.range(0));
    const auto count = int(state.range(1));
    std::string text;
    for (int i = 0; i < count; ++i) text += "The quick brown fox jumps over the lazy dog.\n";
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "pasted line " + std::to_string(i) + "\n";
    for (auto _ : state) {
        Session session(text);
        GtkTextBuffer* buffer = session.buffer();
        TessarinCaretView* carets = editor::caret_view(session.view()).get();
        for (int line = 0; line < count; ++line) {
            GtkTextIter at;
            gtk_text_buffer_get_iter_at_line(buffer, &at, line);
            gtk_text_iter_forward_to_line_end(&at);
            if (line == 0)
                gtk_text_buffer_place_cursor(buffer, &at);
            else
                editor::add_caret(carets, &at, &at);
        }
        editor::normalize_carets(session.view());
        if (edit == UNDO) editor::type_at_carets(session.view(), carets, U'x');
        spin_until_idle();
        const auto begin = Clock::now();
        switch (edit) {
            case TYPE: editor::type_at_carets(session.view(), carets, U'x'); break;
            case RETURN: editor::newline_at_carets(session.view(), carets); break;
            case BACKSPACE: editor::delete_at_carets(session.view(), carets, false, false); break;
            case PASTE: editor::paste_text_at_carets(session.view(), lines); break;
            case UNDO:
                g_action_group_activate_action(G_ACTION_GROUP(session.window()), "undo", nullptr);
                break;
        }
        spin_until_idle();
        state.SetIterationTime(seconds_since(begin));
    }
}

BENCHMARK(select_all_occurrences)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(edit_at_carets)
    ->ArgNames({"edit", "carets"})
    ->ArgsProduct({{TYPE, RETURN, BACKSPACE, PASTE, UNDO}, {2000, 10000, 40000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
