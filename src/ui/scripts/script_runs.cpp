/*
 * Runs scripts on a view's text, through the run-script action or after a save, and puts their
 * output where each script asks. start_script_run takes the input, marks its range and records a
 * hash and the document's version in a ScriptRun, which the callback keeps alive and hands to
 * apply_script_result. That checks in turn that window, view and buffer are still there, that the
 * script succeeded, that text meant for a document is UTF-8 and that the replaced text has not
 * changed; only then does it act. Each way out of it removes the marks.
 */
#include "ui/scripts/script_runs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>

#include "base/log.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "text/disk_state.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/scripts/output_page.h"
#include "ui/scripts/script_context.h"
#include "ui/scripts/scripts_menu.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace fs = std::filesystem;
using scripts::ScriptInput;
using scripts::ScriptOutput;

namespace {

constexpr const char* SCRIPT_TITLE = "Script";

TESSARIN_LOGGER(log, "tessarin::ui::scripts::script_runs");

// The first line with anything besides white space, as it is.
std::string first_telling_line(std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        // On the last line find gives npos, so min picks the end of the text; start then becomes
        // size + 1 and the loop ends. "\r\n  bad\r\n" gives "  bad", with its indent kept.
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        if (!base::trim_space(line).empty()) return std::string(line);
        start = end + 1;
    }
    return {};
}

// The marks live in the buffer until they are deleted, so a finished run has to remove its own.
// Clearing the pointers makes a second call harmless.
void remove_marks(ScriptRun& run) {
    if (run.buffer) {
        if (run.start && !gtk_text_mark_get_deleted(run.start))
            gtk_text_buffer_delete_mark(run.buffer.get(), run.start);
        if (run.end && !gtk_text_mark_get_deleted(run.end))
            gtk_text_buffer_delete_mark(run.buffer.get(), run.end);
    }
    run.start = run.end = nullptr;
}

void report(TessarinMainWindow* window, const ScriptRun& run, const std::string& text) {
    // Quiet runs come from saving, and a failure there should not put a dialog in the user's way.
    if (run.quiet)
        show_status_message(window, text);
    else
        show_message_dialog(GTK_WINDOW(window), SCRIPT_TITLE, text);
}

// Decides two things: which outputs must be valid UTF-8, and which are turned into a notice for a
// quiet run. New counts too, since it fills a document.
bool edits_text(ScriptOutput mode) {
    return mode == ScriptOutput::Replace || mode == ScriptOutput::Document || mode == ScriptOutput::Insert ||
           mode == ScriptOutput::New;
}

void replace_between(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, std::string_view text) {
    editor::replace_range(buffer, start, end, uint32_t(gtk_text_iter_get_offset(start)), text);
}

// Whether `path` lies in `folder`, component by component, links unresolved.
bool lies_in(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    // The end test comes before the comparison, as p must not be read past its last component. A
    // path equal to the folder counts as lying in it.
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

// Whether the text the output would replace is what the run started on.
bool range_unchanged(const ScriptRun& run, TessarinEditorView* view) {
    GtkTextBuffer* buffer = run.buffer.get();
    // Document output replaces everything, so an edit anywhere counts, and the version tells of
    // it. With no version or no document to compare, the text is taken as unchanged.
    if (run.output_mode == ScriptOutput::Document) {
        const editor::Document* document = editor::document_of(view);
        return !run.document_version || !document || document->version() == *run.document_version;
    }
    // The other modes overwrite nothing that was there, so typing during the run does not matter
    // to them.
    if (run.output_mode != ScriptOutput::Replace || !run.range_hash) return true;
    if (!run.start || !run.end || gtk_text_mark_get_deleted(run.start) || gtk_text_mark_get_deleted(run.end))
        return false;
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_mark(buffer, &start, run.start);
    gtk_text_buffer_get_iter_at_mark(buffer, &end, run.end);
    // The marks move with edits elsewhere, so only the marked text counts. If the range held
    // "abc", typing above it leaves the hash equal and the output is applied; "aXbc" in the range
    // gives another hash and it is not.
    return range_hash(buffer, &start, &end) == *run.range_hash;
}

// This module's part of each view: the document's saves it hears.
struct ViewRuns {
    base::Connection saved;
};
const base::ObjectSlot<ViewRuns> VIEW_RUNS{"tessarin-script-runs"};

}  // namespace

// Hidden text is included, as it is in the run's input. The two must stay alike, or an untouched
// range with hidden text would seem changed.
uint64_t range_hash(GtkTextBuffer* buffer, const GtkTextIter* start, const GtkTextIter* end) {
    return text::content_hash(base::take_string(gtk_text_buffer_get_text(buffer, start, end, TRUE)));
}

void run_script_command(TessarinMainWindow* window, std::string_view target) {
    const auto& list = window_scripts(window);
    const auto found = std::find_if(list.begin(), list.end(), [&](const scripts::Script& script) {
        return scripts::script_target(script) == target;
    });
    if (found == list.end()) {
        show_status_message(window, fmt::format("There is no script \u201c{}\u201d now", target));
        return;
    }
    // The entry found belongs to the window's list; the copy keeps the steps below independent of
    // it.
    const scripts::Script script = scripts::clone_script(*found);
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    if (!scripts::script_matches_language(script, editor::language_id(view))) {
        show_status_message(
            window, fmt::format("{} is for {} documents", script.name, fmt::join(script.languages, ", ")));
        return;
    }
    start_script_run(window, view, script, false);
}

void start_script_run(TessarinMainWindow* window, TessarinEditorView* view, const scripts::Script& script,
                      bool quiet) {
    if (!script.unusable.empty()) {
        // A value the program does not know may be a typo of any other: no
        // guess, least of all the default that replaces the user's text.
        const std::string why = fmt::format("{} not run: {}", script.name, scripts::refusal_text(script));
        log().warn("{}", why);
        show_status_message(window, why);
        return;
    }
    if (!editor::text_widget(view)) return;
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer) return;
    auto run = std::make_shared<ScriptRun>();
    run->script = scripts::clone_script(script);
    run->context = collect_script_context(window, view);
    run->name = script.name;
    run->quiet = quiet;
    GtkTextIter start, end;
    switch (script.input) {
        case ScriptInput::Selection:
            // Without a selection the whole document is the input. A quiet run takes the whole
            // document even when something is selected.
            if (quiet || !gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
                gtk_text_buffer_get_bounds(buffer, &start, &end);
            break;
        case ScriptInput::Document: gtk_text_buffer_get_bounds(buffer, &start, &end); break;
        case ScriptInput::Nothing:
            // The range is empty and sits at the caret, and input stays unset, which is different
            // from an empty text. Replace output then goes in at this place.
            gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
            end = start;
            break;
    }
    // Hidden text counts: it is inside the range the output replaces.
    if (script.input != ScriptInput::Nothing)
        run->input = base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    // Kept for the end of the run, when the caret's line has to be restored if all the text was
    // replaced.
    run->whole_range = gtk_text_iter_is_start(&start) && gtk_text_iter_is_end(&end);
    // The run owns the buffer but only watches the window and view, so the marks can still be
    // removed after the view is gone.
    run->buffer = base::take_ref(buffer);
    // The start mark stays left of text inserted at it and the end mark stays right, so typing at
    // either edge falls inside the range and changes its hash.
    run->start = gtk_text_buffer_create_mark(buffer, nullptr, &start, TRUE);
    run->end = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
    run->window = base::WeakRef<TessarinMainWindow>(window);
    run->view = base::WeakRef<TessarinEditorView>(view);
    run->input_ends_with_newline = run->input && !run->input->empty() && run->input->back() == '\n';
    run->output_mode = script.output;
    // A script run after a save must not alter the text just saved, so an output that would edit
    // is reduced to its first telling line in the status.
    if (quiet && edits_text(script.output)) run->output_mode = ScriptOutput::Notice;
    // With no input this is the hash of an empty text, which matches the empty range at the caret
    // until something is typed there.
    run->range_hash = text::content_hash(run->input.value_or(std::string()));
    if (const editor::Document* document = editor::document_of(view))
        run->document_version = document->version();
    show_status_message(window, fmt::format("Running {}\u2026", run->name));
    scripts::run_script_task(run->script.command, scripts::clone_script_context(run->context), run->input,
                             scripts::RunOptions{},
                             [run](scripts::ScriptOutcome outcome) { apply_script_result(*run, outcome); });
}

void apply_script_result(ScriptRun& run, const scripts::ScriptOutcome& outcome) {
    auto window = run.window.lock();
    auto view = run.view.lock();
    // The view may show another buffer by now, and the marks mean nothing in that one. The result
    // is dropped without a message.
    if (!window || !view || editor::text_buffer(view.get()) != run.buffer.get()) {
        remove_marks(run);
        return;
    }
    const std::string& name = run.name;
    if (!outcome) {
        remove_marks(run);
        report(window.get(), run, fmt::format("{} could not be run: {}", name, outcome.error()));
        return;
    }
    const scripts::ScriptResult& result = *outcome;
    // code is optional, and one without a value also compares unequal to 0, so a process that left
    // no exit code is handled here as "stopped".
    if (result.code != 0) {
        remove_marks(run);
        const std::string status = result.code ? fmt::format("exit code {}", *result.code) : "stopped";
        // A script may print its complaint to standard output, so that is shown when the errors
        // are blank. The page gets the whole text, the message only its first telling line: code 2
        // with "\nbad flag\n" ends in "failed (exit code 2): bad flag".
        const std::string shown =
            base::make_valid_utf8(base::trim_space(result.errors).empty() ? result.output : result.errors);
        show_output(window.get(), name, std::string(base::trim_space_end(shown)) + "\n");
        const std::string line = first_telling_line(shown);
        report(window.get(), run,
               fmt::format("{} failed ({}){}", name, status, line.empty() ? "" : ": " + line));
        return;
    }
    std::string_view output = result.output;
    if (edits_text(run.output_mode) && !g_utf8_validate_len(output.data(), output.size(), nullptr)) {
        // GTK refuses such text, and only after the range was deleted.
        remove_marks(run);
        report(window.get(), run, fmt::format("{} printed text that is not UTF-8", name));
        return;
    }
    const bool trims = run.output_mode == ScriptOutput::Replace || run.output_mode == ScriptOutput::Insert;
    // Many tools end their output with a newline the input did not have. Input "a" and output
    // "b\n" put in "b"; input "a\n" keeps "b\n". At most one newline goes, and Document output is
    // left whole.
    if (trims && !output.empty() && !run.input_ends_with_newline && output.back() == '\n')
        output.remove_suffix(1);
    GtkTextBuffer* buffer = run.buffer.get();
    if (!range_unchanged(run, view.get())) {
        // The user's typing wins: the output is kept where it can be taken.
        remove_marks(run);
        // Just Replace and Document can get here, and their output has already passed the UTF-8
        // check.
        show_output(window.get(), name, std::string(output));
        report(window.get(), run,
               fmt::format("{} was not applied: the text it was given changed while it ran. Its output is on "
                           "the Output page.",
                           name));
        return;
    }
    const std::string done = fmt::format("{} done", name);
    switch (run.output_mode) {
        case ScriptOutput::Replace:
        case ScriptOutput::Document:
        case ScriptOutput::Insert: {
            // Read before the replacement, which can move the caret.
            const uint32_t line = editor::cursor_line_column(view.get()).first;
            GtkTextIter start, end;
            if (run.output_mode == ScriptOutput::Replace) {
                gtk_text_buffer_get_iter_at_mark(buffer, &start, run.start);
                gtk_text_buffer_get_iter_at_mark(buffer, &end, run.end);
            } else if (run.output_mode == ScriptOutput::Document) {
                gtk_text_buffer_get_bounds(buffer, &start, &end);
            } else {
                // Insert goes to where the caret is now, not where it was when the run started.
                gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
                end = start;
            }
            replace_between(buffer, &start, &end, output);
            // Replacing the whole text loses the caret's place, so the view returns to its former
            // line. After a partial replacement it is left alone.
            if (run.output_mode == ScriptOutput::Document ||
                (run.output_mode == ScriptOutput::Replace && run.whole_range))
                editor::go_to_line(view.get(), int32_t(line));
            show_status_message(window.get(), done);
            break;
        }
        case ScriptOutput::New: {
            TabView* tabs = tab_view_of(window.get());
            if (TessarinEditorView* fresh = tabs ? new_untitled_view(tabs) : nullptr) {
                editor::set_text(fresh, output);
                // The new document takes the language of the one the script ran on, when that has
                // one.
                if (auto language = editor::language_id(view.get())) editor::set_language(fresh, *language);
            }
            break;
        }
        case ScriptOutput::Notice: {
            // The UTF-8 check above covers the editing modes alone, so this output is cleaned
            // here, as it is for the panel and the clipboard.
            const std::string line = first_telling_line(base::make_valid_utf8(output));
            show_status_message(window.get(), line.empty() ? done : line);
            break;
        }
        case ScriptOutput::Panel: show_output(window.get(), name, base::make_valid_utf8(output)); break;
        case ScriptOutput::Clipboard:
            gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(window.get())),
                                   base::make_valid_utf8(output).c_str());
            show_status_message(window.get(), fmt::format("{}: copied", name));
            break;
        case ScriptOutput::Nothing: show_status_message(window.get(), done); break;
    }
    remove_marks(run);
}

void run_scripts_after_save(TessarinMainWindow* window, TessarinEditorView* view, const fs::path& path) {
    if (auto config = text::config_dir()) {
        // Saving a script must not run the scripts.
        if (lies_in(path, *config / "scripts") || lies_in(path, *config / "plugins")) return;
    }
    // Each script gets a run of its own, with input taken from the buffer and not from the saved
    // file.
    for (const scripts::Script& script :
         scripts::scripts_to_run_on_save(window_scripts(window), editor::language_id(view)))
        start_script_run(window, view, script, true);
}

Feature script_runs_feature() {
    auto attach = [](WindowShell& shell) {
        shell.add_action(string_action("run-script"), [](WindowShell& s, GVariant* target) {
            // The string belongs to the variant and is used within this call. An action without a
            // target is ignored.
            if (target) run_script_command(s.main_window(), g_variant_get_string(target, nullptr));
        });
    };
    auto attach_view = [](WindowShell& shell, TessarinEditorView* view) {
        editor::Document* document = editor::document_of(view);
        if (!document) return;
        // The connection is kept on the view, so attaching the view again replaces its listener
        // and a save is not answered twice.
        VIEW_RUNS.get(view).saved =
            document->saved.connect([window = base::WeakRef<TessarinMainWindow>(shell.main_window()),
                                     weak = base::WeakRef<TessarinEditorView>(view)] {
                auto w = window.lock();
                auto v = weak.lock();
                if (!w || !v) return;
                // The document is asked for again at each save, through a view known to be alive,
                // instead of keeping the pointer from the time of attaching.
                editor::Document* saved = editor::document_of(v.get());
                if (saved && saved->file_path) run_scripts_after_save(w.get(), v.get(), *saved->file_path);
            });
    };
    return Feature{"script-runs", attach, attach_view, nullptr};
}

}  // namespace tessarin::ui
