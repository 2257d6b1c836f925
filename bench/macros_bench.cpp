// Macro playback in a real window against the same edits made directly on
// the buffer, timed until the program is idle again. Playback runs every
// repetition in one turn of the main loop, so its whole time is also the
// longest stall a user sees. Cases: one typed letter played until the end
// of the document (100,000 times, the limit), a ten-step macro played
// 1000 times, and a list marker put before every line of a 100,000-line
// document (played to its end). The ratio of each playback to its direct
// twin is what counts; each play should cost the same however long the
// document is.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/macros/macros_file.h"
#include "editor/macros/macros.h"
#include "editor/view/view_access.h"
#include "ui/macros/macro_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/window_shell.h"
#include "window_session.h"

namespace {

using namespace tessarin;
using bench::Session;
using bench::spin_until_idle;
using config::Step;
using Clock = std::chrono::steady_clock;

bool have_display(benchmark::State& state) {
    if (gtk_init_check()) return true;
    state.SkipWithError("needs a display");
    return false;
}

// Ten steps that leave the cursor after what they typed.
const std::vector<Step> TEN_STEPS = {
    Step::type("- [ ] "), Step::key("Home"), Step::key("End"),    Step::type("item"), Step::key("Left"),
    Step::key("Right"),   Step::text(" ok"), Step::key("Return"), Step::key("Up"),    Step::key("Down"),
};

// The edits of TEN_STEPS made on the buffer.
void ten_edits(GtkTextBuffer* buffer) {
    gtk_text_buffer_insert_at_cursor(buffer, "- [ ] ", -1);
    gtk_text_buffer_insert_at_cursor(buffer, "item", -1);
    gtk_text_buffer_insert_at_cursor(buffer, " ok", -1);
    gtk_text_buffer_insert_at_cursor(buffer, "\n", -1);
}

// Puts a list marker before the line and goes down one.
const std::vector<Step> MARK_LINE = {Step::type("- "), Step::key("Home"), Step::key("Down")};

constexpr int LONG_DOCUMENT_LINES = 100000;

std::string long_document() {
    std::string text;
    for (int i = 0; i < LONG_DOCUMENT_LINES; ++i) text += "line " + std::to_string(i) + " of the document\n";
    return text;
}

enum Case { LETTER_TO_END, TEN_STEPS_1000, MARK_EVERY_LINE };

const char* case_label(Case which) {
    switch (which) {
        case LETTER_TO_END: return "letter to the end";
        case TEN_STEPS_1000: return "ten steps x1000";
        case MARK_EVERY_LINE: return "marker on 100,000 lines";
    }
    return "";
}

void playback(benchmark::State& state) {
    if (!have_display(state)) return;
    const auto which = Case(state.range(0));
    const bool direct = state.range(1) != 0;
    state.SetLabel(std::string(case_label(which)) + (direct ? ", direct" : ", played"));
    for (auto _ : state) {
        Session session(which == MARK_EVERY_LINE ? long_document() : "ab");
        GtkTextBuffer* buffer = session.buffer();
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer, &at, which == MARK_EVERY_LINE ? 0 : 1);
        gtk_text_buffer_place_cursor(buffer, &at);
        spin_until_idle();
        auto recorder =
            ui::macro_service(G_APPLICATION(gtk_window_get_application(GTK_WINDOW(session.window()))));
        const auto begin = Clock::now();
        if (direct) {
            gtk_text_buffer_begin_user_action(buffer);
            if (which == LETTER_TO_END) {
                for (int i = 0; i < 100000; ++i) gtk_text_buffer_insert_at_cursor(buffer, "x", 1);
            } else if (which == TEN_STEPS_1000) {
                for (int i = 0; i < 1000; ++i) ten_edits(buffer);
            } else {
                for (int line = 0; line < LONG_DOCUMENT_LINES; ++line) {
                    gtk_text_buffer_get_iter_at_line(buffer, &at, line);
                    gtk_text_buffer_insert(buffer, &at, "- ", 2);
                }
            }
            gtk_text_buffer_end_user_action(buffer);
        } else {
            ui::WindowShell& shell = ui::window_shell(session.window());
            if (which == LETTER_TO_END)
                ui::start_macro_playback(shell, {Step::type("x")}, true, 1);
            else if (which == TEN_STEPS_1000)
                ui::start_macro_playback(shell, TEN_STEPS, false, 1000);
            else
                ui::start_macro_playback(shell, MARK_LINE, true, 1);
            while (recorder->playing) g_main_context_iteration(nullptr, TRUE);
        }
        spin_until_idle();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
}

BENCHMARK(playback)
    ->ArgNames({"case", "direct"})
    ->ArgsProduct({{LETTER_TO_END, TEN_STEPS_1000, MARK_EVERY_LINE}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
