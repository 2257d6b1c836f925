// The draft of a large document, as a user of it waits: from the draft
// timeout until the draft is on disk, for documents of 10 and 100 MB of
// source text, with the longest main-loop step on the way (the main thread
// copies the text in slices; a worker encodes and writes it) and the main
// thread's processor time in all. The draft timeout itself is the draft
// delay whatever the size; add it for the time from an edit to its draft.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtksourceview/gtksource.h>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/documents/drafts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "main_loop_step.h"
#include "repeat.h"
#include "scratch.h"

namespace {

using namespace tessarin;
using Clock = std::chrono::steady_clock;

void draft_of_a_large_document(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return;
    }
    // Drafts go to a folder of this run, never the user's.
    g_setenv("XDG_CONFIG_HOME", bench::scratch_folder().c_str(), TRUE);
    const std::string text = bench::repeated(
        "    if (caf\u00e9.size() > limit) { return \"quoted\\tvalue\"; }  // a line of code\n",
        std::size_t(state.range(0)) << 20);
    auto* made = editor::new_editor_view(config::default_settings());
    g_object_ref_sink(made);
    auto view = base::adopt_ref(made);
    editor::attach_drafts(view.get());
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    gtk_text_buffer_set_text(buffer, text.data(), int(text.size()));
    gtk_text_buffer_set_modified(buffer, TRUE);
    editor::set_draft_delay(view.get(), G_MAXUINT);  // only the benchmark calls for drafts

    for (auto _ : state) {
        double longest = 0;
        const double cpu_start = bench::thread_cpu_ms();
        const auto start = Clock::now();
        editor::keep_draft(view.get());
        while (editor::draft_under_way(view.get()))
            longest = std::max(longest, bench::step_main_loop(true).wall_ms);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["longest_step_ms"] = longest;
        state.counters["main_cpu_ms"] = bench::thread_cpu_ms() - cpu_start;
    }
    editor::discard_draft(view.get());
}

BENCHMARK(draft_of_a_large_document)
    ->ArgName("MB")
    ->Arg(10)
    ->Arg(100)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Replace All of 24,692 matches in a document of 1.1 million characters,
// then its Undo and its Redo, with the document's drafts following its edits
// (drafts:1, its copy taken whole first) and without (drafts:0): the main
// thread's processor time of each step, so the drafts' own share of a bulk
// edit shows beside the buffer's.
void bulk_edit_under_drafts(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return;
    }
    g_setenv("XDG_CONFIG_HOME", bench::scratch_folder().c_str(), TRUE);
    std::string text;
    for (int line = 0; line < 24'692; ++line)
        text += line % 50 ? "\tresult, err := handler.Serve(ctx, request)\n"
                          : "\tresult, err := handler.Serve(ctx, \"d\u00e9j\u00e0\")\n";
    const bool drafts = state.range(0) != 0;
    for (auto _ : state) {
        auto* made = editor::new_editor_view(config::default_settings());
        g_object_ref_sink(made);
        auto view = base::adopt_ref(made);
        if (drafts) editor::attach_drafts(view.get());
        GtkTextBuffer* buffer = editor::text_buffer(view.get());
        gtk_text_buffer_set_text(buffer, text.data(), int(text.size()));
        gtk_text_buffer_set_modified(buffer, TRUE);
        if (drafts) {
            editor::set_draft_delay(view.get(), G_MAXUINT);
            editor::keep_draft(view.get());
            while (editor::draft_under_way(view.get())) bench::step_main_loop(true);
        }
        auto settings = base::adopt_ref(gtk_source_search_settings_new());
        gtk_source_search_settings_set_search_text(settings.get(), "handler");
        gtk_source_search_settings_set_case_sensitive(settings.get(), TRUE);
        auto search =
            base::adopt_ref(gtk_source_search_context_new(GTK_SOURCE_BUFFER(buffer), settings.get()));
        gtk_source_search_context_set_highlight(search.get(), FALSE);
        const double start = bench::thread_cpu_ms();
        const unsigned replaced = gtk_source_search_context_replace_all(search.get(), "server", -1, nullptr);
        const double replace_done = bench::thread_cpu_ms();
        gtk_text_buffer_undo(buffer);
        const double undo_done = bench::thread_cpu_ms();
        gtk_text_buffer_redo(buffer);
        const double redo_done = bench::thread_cpu_ms();
        state.SetIterationTime((redo_done - start) / 1000);
        state.counters["replace_cpu_ms"] = replace_done - start;
        state.counters["undo_cpu_ms"] = undo_done - replace_done;
        state.counters["redo_cpu_ms"] = redo_done - undo_done;
        state.counters["matches"] = replaced;
        if (drafts) editor::discard_draft(view.get());
    }
}

BENCHMARK(bulk_edit_under_drafts)
    ->ArgName("drafts")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
