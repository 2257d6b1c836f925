// Editing at many carets in a real window, as a user waits for it (until
// the program is idle again): Select All Occurrences of "e" in 1 MiB of
// prose (the file named by TESSARIN_CARETS_BENCH_FILE), and typing a
// character, Return, BackSpace, a paste of one line per caret and one Undo
// at 10,000 and 20,000 carets. bench/carets_bench.sh makes the file, runs
// these under a virtual display, prints the 20,000/10,000 ratios (near 2
// when no step is quadratic) and sets Select All Occurrences beside sed.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/application.h"
#include "base/gobject.h"
#include "editor/caret_view.h"
#include "editor/cursors.h"
#include "editor/view.h"
#include "editor/view_access.h"
#include "ui/main_window.h"

namespace {

using namespace tessarin;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void spin_until_idle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A window of a registered application holding the document.
class Session {
public:
    explicit Session(const std::string& text) {
        const std::string id = "com.brenmoralgroup.tessarin.bench" + std::to_string(getpid());
        app_ = base::adopt_ref(app::new_app(
            id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
        g_application_register(G_APPLICATION(app_.get()), nullptr, nullptr);
        window_ = base::adopt_ref(ui::open_new_window(GTK_APPLICATION(app_.get())));
        view_ = ui::current_view(window_);
        editor::set_text(view_, text);
        editor::place_cursor_at_line(view_, 1);
        spin_until_idle();
    }
    ~Session() {
        editor::set_modified(view_, false);
        gtk_window_destroy(GTK_WINDOW(window_.get()));
        spin_until_idle();
        g_signal_emit_by_name(app_.get(), "shutdown");
        window_.reset();
        app_.reset();
        spin_until_idle();
    }
    ui::MainWindow* window() { return window_.get(); }
    TessarinEditorView* view() { return view_; }
    TessarinCaretView* carets() { return editor::caret_view(view_).get(); }
    GtkTextBuffer* buffer() { return editor::text_buffer(view_); }

private:
    base::Ref<TessarinApp> app_;
    base::Ref<ui::MainWindow> window_;
    TessarinEditorView* view_ = nullptr;
};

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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    const std::string text = out.str();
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
        state.counters["carets"] = double(editor::extra_carets(session.carets()).size() + 1);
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
        TessarinCaretView* carets = session.carets();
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
    ->ArgsProduct({{TYPE, RETURN, BACKSPACE, PASTE, UNDO}, {10000, 20000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
