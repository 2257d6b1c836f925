#pragma once
// Running the user's commands on a document: `win.run-script` from the
// Scripts menu, the commands that run after each save, and what becomes of
// their output: the text they were given replaced, the document, an
// insertion at the caret, a new document, a status notice, the Output page,
// the clipboard or nothing. Apply Filter hands its outcome here too.

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/gobject.h"
#include "scripts/runner.h"
#include "scripts/script.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// One run waiting for its outcome. The marks keep its range while the user
// goes on editing: text typed at either edge falls inside.
struct ScriptRun {
    scripts::Script script;
    scripts::ScriptContext context;
    std::optional<std::string> input;
    std::string name;
    base::WeakRef<TessarinMainWindow> window;
    base::WeakRef<TessarinEditorView> view;
    base::Ref<GtkTextBuffer> buffer;
    GtkTextMark* start = nullptr;  // left gravity
    GtkTextMark* end = nullptr;    // right gravity
    // Runs after a save: failures go to the status bar, not an alert.
    bool quiet = false;
    bool input_ends_with_newline = false;
    // The range was the whole document.
    bool whole_range = false;
    scripts::ScriptOutput output_mode = scripts::ScriptOutput::Replace;
    // The hash of the range's text when the run started, and the document's
    // version then: output is never put over text the user changed
    // meanwhile.
    std::optional<uint64_t> range_hash;
    std::optional<uint64_t> document_version;
};

// The hash a run keeps of its range's text.
uint64_t range_hash(GtkTextBuffer* buffer, const GtkTextIter* start, const GtkTextIter* end);

// `win.run-script`: the first of the window's commands whose target is
// `target`, on the current document ("There is no script “{}” now", "{} is
// for {} documents").
void run_script_command(TessarinMainWindow* window, std::string_view target);

// Starts `script` on the view's document: its input range and marks,
// "Running {}…", and its outcome applied when it ends. A quiet run (after a
// save) takes the whole document for a selection and leaves the document
// alone: what would change it becomes a notice.
void start_script_run(TessarinMainWindow* window, TessarinEditorView* view, const scripts::Script& script,
                      bool quiet);

// Applies an outcome on the main thread: nothing once the window, the view
// or its document is gone; an error or a failed command is reported and the
// document left unchanged; otherwise the output goes where the run's mode
// says, an edit being one undo step. A range (or, for the document mode,
// a document) that changed while the run went on is left alone: the output
// goes to the Output page instead ("{} was not applied: …"). Output that is not UTF-8 changes no
// text ("{} printed text that is not UTF-8"); shown elsewhere it gets U+FFFD.
void apply_script_result(ScriptRun& run, const scripts::ScriptOutcome& outcome);

// The commands that run after a save of the view's document at `path`,
// started quietly; none for a file of the scripts or plugins folder.
void run_scripts_after_save(TessarinMainWindow* window, TessarinEditorView* view,
                            const std::filesystem::path& path);

Feature script_runs_feature();

}  // namespace tessarin::ui
