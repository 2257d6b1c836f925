#pragma once
// Tools ▸ Apply Filter…: runs a shell command with the selection (or the
// whole document) on its input, as a child on the main loop, and puts what
// it prints in place of that text when it ends well. While it runs the
// document is read-only, so nothing typed meanwhile is replaced unseen;
// Escape in the document stops it. The ten commands run last are offered
// again.

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/gobject.h"
#include "scripts/runner.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

struct FilterDialog {
    GtkWindow* window = nullptr;
    GtkEntry* command = nullptr;
    // The recent commands; null when there are none.
    GtkListBox* recent = nullptr;
    GtkButton* cancel = nullptr;
    GtkButton* apply = nullptr;
};

// `win.apply-filter`: the dialog with an empty entry and the recent commands.
FilterDialog show_filter_dialog(TessarinMainWindow* window);

// "Apply" (or Enter): with a command, closes the dialog, puts the command
// first in the recent list and starts the run on the current document.
void apply_filter_command(TessarinMainWindow* window, const FilterDialog& dialog);

// One run of a command, from Apply until its outcome is applied or dropped.
struct FilterRun {
    std::string command;
    scripts::ScriptContext context;
    std::string input;
    // The range the output replaces: text typed at either edge meanwhile
    // falls inside.
    base::Ref<GtkTextBuffer> buffer;
    GtkTextMark* start = nullptr;
    GtkTextMark* end = nullptr;
    bool whole = false;
    bool input_ends_with_line_feed = false;
    // The hash of the range's text and the document's version at the start.
    uint64_t range_hash = 0;
    base::WeakRef<TessarinMainWindow> window;
    base::WeakRef<TessarinEditorView> view;
    std::chrono::milliseconds time_limit = scripts::SCRIPT_TIME_LIMIT;
    size_t output_cap = scripts::SCRIPT_OUTPUT_CAP;
    // Keeps the document read-only while any copy lives.
    std::shared_ptr<void> read_only;
};

// The run of `command` on the selection of `view`, or its whole text: its
// context, input and range marks, with "Running {}… The document is
// read-only until it ends; Escape stops it." in the status bar and the
// document read-only until the run is finished or dropped; none when the
// view has no text widget.
std::optional<FilterRun> prepare_filter_run(TessarinMainWindow* window, TessarinEditorView* view,
                                            std::string_view command);

// prepare_filter_run and spawn_filter_task: the run that Apply starts, with
// the time limit given.
void start_filter_run(TessarinMainWindow* window, TessarinEditorView* view, std::string_view command,
                      std::chrono::milliseconds time_limit = scripts::SCRIPT_TIME_LIMIT);

// Runs the run's command as "sh -c"; `finish_filter_run` gets the outcome
// on the main thread.
void spawn_filter_task(FilterRun run);

// Stops the commands running on the view's document (Escape does this);
// false when none runs.
bool stop_filter_runs(TessarinEditorView* view);

// Applies an outcome: nothing once the window or the document is gone; a
// command the user stopped gets "{} was stopped" in the status bar; an
// error or a failed command is reported ("Script" alert, and the Output page
// for a failed command) with the document unchanged, as is output that is
// not UTF-8; otherwise the output replaces the range as one undo step. The
// document is editable again once no run holds it.
void finish_filter_run(FilterRun& run, const scripts::ScriptOutcome& outcome);

}  // namespace tessarin::ui
