/*
 * Runs a shell command over the selection or the whole text of a document and puts its output
 * there. The dialog passes its command to a chain that captures the input, the range marks and a
 * read-only hold in a FilterRun, starts the child, and returns to finish_filter_run with the
 * outcome. That FilterRun lives in the completion callback, so the weak references it holds are
 * checked again before anything is changed. Runs on one view share a slot stored on the view
 * itself, which counts the holds and lets Escape reach the running commands.
 */
#include "ui/editing/filter_dialog.h"

#include <fmt/format.h>
#include <glib.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/css.h"
#include "base/log.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/editing/recent_filters.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "text/disk_state.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/scripts/script_context.h"
#include "ui/scripts/script_runs.h"
#include "ui/widgets/small_dialog.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::editing::filter_dialog");

// GTK 4.8's own theme has no "boxed-list" style.
constexpr const char* BOXED_LIST_CSS =
    "list.boxed-list { border: 1px solid alpha(currentColor, 0.15); border-radius: 6px; }"
    "list.boxed-list > row { border-bottom: 1px solid alpha(currentColor, 0.1); }"
    "list.boxed-list > row:last-child { border-bottom: none; }";

// Row order is what links a row to its command: labels are appended in the order of the vector,
// and the handler uses the row's index to look up its own copy of that vector. Sorting or
// filtering the list would break the link. The entry is captured as a plain pointer, so it has to
// live as long as the list; here both sit in the same dialog.
GtkListBox* recent_list(const std::vector<std::string>& commands, GtkEntry* entry) {
    GtkListBox* list = GTK_LIST_BOX(gtk_list_box_new());
    gtk_widget_add_css_class(GTK_WIDGET(list), "boxed-list");
    gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL, "Recent commands",
                                   -1);
    for (const std::string& command : commands) {
        GtkWidget* label = gtk_label_new(command.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_widget_add_css_class(label, "monospace");
        gtk_widget_set_margin_start(label, 8);
        gtk_widget_set_margin_top(label, 4);
        gtk_widget_set_margin_bottom(label, 4);
        gtk_list_box_append(list, label);
    }
    base::connect<void(GtkListBox*, GtkListBoxRow*)>(
        list, "row-selected", [entry, commands](GtkListBox*, GtkListBoxRow* row) {
            // The signal also fires with a null row when the selection is cleared; the entry then
            // keeps its text.
            if (!row) return;
            const int index = gtk_list_box_row_get_index(row);
            if (index < 0 || size_t(index) >= commands.size()) return;
            gtk_editable_set_text(GTK_EDITABLE(entry), commands[size_t(index)].c_str());
            // Position -1 puts the cursor after the last character, ready for arguments to be
            // added.
            gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        });
    return list;
}

// A failed save is logged and goes no further, so the run that follows in apply_filter_command
// still starts.
void remember_command(const std::string& command) {
    auto list = config::with_recent_filter(config::load_recent_filters(), command);
    if (auto saved = config::save_recent_filters(list); !saved)
        log().info("Failed to save the recent filter commands: {}", saved.error().message);
}

// Can be called twice, or after the marks were handed on, because null marks are skipped and an
// empty handle resets to nothing. Dropping the handle may make the document editable again, if no
// other run holds it.
void delete_marks(FilterRun& run) {
    if (run.start) gtk_text_buffer_delete_mark(run.buffer.get(), run.start);
    if (run.end) gtk_text_buffer_delete_mark(run.buffer.get(), run.end);
    run.start = run.end = nullptr;
    run.read_only.reset();
}

// This module's slot on a view: the runs holding its document read-only.
struct RunsOnView {
    // Counts the live holds, one per handle from hold_read_only. With two runs it goes 1, 2, then
    // 1 when the first ends, and the view is restored at 0.
    int holders = 0;
    // The view's setting before the first hold, so that a document that was already read-only
    // stays so afterwards.
    bool was_editable = true;
    // Borrowed: the text widget owns the controller once it is added.
    GtkEventController* escape = nullptr;
    // Weak, so the list does not prolong a run; entries of ended runs may remain until the last
    // hold goes, and fail to lock.
    std::vector<std::weak_ptr<scripts::ScriptRun>> runs;
};

constexpr const char* RUNS_KEY = "tessarin-filter-runs";

// Creates the slot on first use. The view owns it through its object data and deletes it when the
// view is finalized, so the reference must not outlive the view.
RunsOnView& runs_on(TessarinEditorView* view) {
    auto* slot = static_cast<RunsOnView*>(g_object_get_data(G_OBJECT(view), RUNS_KEY));
    if (!slot) {
        slot = new RunsOnView();
        g_object_set_data_full(G_OBJECT(view), RUNS_KEY, slot,
                               [](gpointer p) { delete static_cast<RunsOnView*>(p); });
    }
    return *slot;
}

// Makes the view's document read-only until the handle's last copy goes.
std::shared_ptr<void> hold_read_only(TessarinEditorView* view) {
    GtkTextView* text = GTK_TEXT_VIEW(editor::text_widget(view));
    RunsOnView& slot = runs_on(view);
    // Just the first hold saves the setting and adds the Escape handler. A second one would read
    // the FALSE set here as the original value and leave the document read-only for good.
    if (slot.holders++ == 0) {
        slot.was_editable = gtk_text_view_get_editable(text);
        gtk_text_view_set_editable(text, FALSE);
        GtkEventController* keys = gtk_event_controller_key_new();
        // The capture phase lets this handler see Escape before the text widget's own key handling
        // does.
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
            keys, "key-pressed",
            [weak = base::WeakRef<TessarinEditorView>(view)](GtkEventControllerKey*, guint key, guint,
                                                             GdkModifierType state) -> gboolean {
                // The mask drops lock keys such as Caps Lock from the state, so Escape still works
                // with them on, while Shift+Escape or Ctrl+Escape passes through.
                if (key != GDK_KEY_Escape || (state & gtk_accelerator_get_default_mod_mask()) != 0)
                    return FALSE;
                auto v = weak.lock();
                return v && stop_filter_runs(v.get());
            });
        gtk_widget_add_controller(GTK_WIDGET(text), keys);
        slot.escape = keys;
    }
    // The pointer is null on purpose: a shared_ptr built with a deleter calls it when the last
    // copy goes, even for null. It holds the view weakly, so a pending run does not keep a closed
    // view alive.
    return std::shared_ptr<void>(nullptr, [weak = base::WeakRef<TessarinEditorView>(view)](void*) {
        auto v = weak.lock();
        if (!v) return;
        RunsOnView& slot = runs_on(v.get());
        if (--slot.holders > 0) return;
        GtkWidget* text = GTK_WIDGET(editor::text_widget(v.get()));
        if (!text) return;
        gtk_text_view_set_editable(GTK_TEXT_VIEW(text), slot.was_editable);
        if (slot.escape) gtk_widget_remove_controller(text, slot.escape);
        slot.escape = nullptr;
        slot.runs.clear();
    });
}

}  // namespace

FilterDialog show_filter_dialog(MainWindow* window) {
    base::install_display_css(gtk_widget_get_display(GTK_WIDGET(window)), "tessarin-boxed-list",
                              BOXED_LIST_CSS);
    const DialogFrame frame =
        new_dialog_frame(GTK_WINDOW(window), "Apply Filter", {.width = 520, .spacing = 10, .margin = 16});
    gtk_window_set_resizable(frame.window, FALSE);
    FilterDialog dialog;
    dialog.window = frame.window;
    dialog.command = GTK_ENTRY(gtk_entry_new());
    gtk_entry_set_placeholder_text(dialog.command, "sort -u, column -t, jq ., fmt -w 72, tr a-z A-Z…");
    gtk_entry_set_activates_default(dialog.command, TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(dialog.command), GTK_ACCESSIBLE_PROPERTY_LABEL, "Command",
                                   -1);
    gtk_box_append(frame.box, GTK_WIDGET(dialog.command));
    GtkWidget* caption = caption_label(
        "A shell command, given the selection (or the whole document) on its input; what it prints takes its "
        "place.");
    gtk_box_append(frame.box, caption);
    const std::vector<std::string> commands = config::load_recent_filters();
    if (!commands.empty()) {
        dialog.recent = recent_list(commands, dialog.command);
        gtk_box_append(frame.box, GTK_WIDGET(dialog.recent));
    }
    const auto buttons = add_button_row(frame, {"Cancel", "Apply"}, 8, 0);
    dialog.cancel = buttons[0];
    dialog.apply = buttons[1];
    gtk_window_set_default_widget(frame.window, GTK_WIDGET(dialog.apply));
    // The handler copies the dialog struct, so it must be connected after the fields are filled
    // in.
    base::connect<void(GtkButton*)>(dialog.apply, "clicked",
                                    [weak = base::WeakRef<MainWindow>(window), dialog](GtkButton*) {
                                        if (auto w = weak.lock()) apply_filter_command(w.get(), dialog);
                                    });
    gtk_window_present(frame.window);
    return dialog;
}

void apply_filter_command(MainWindow* window, const FilterDialog& dialog) {
    const std::string command(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(dialog.command))));
    if (command.empty()) return;
    // The command was copied out above because closing the dialog may destroy its entry. Blank
    // input returns before this point and leaves the dialog open.
    gtk_window_close(dialog.window);
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    remember_command(command);
    start_filter_run(window, view, command);
}

std::optional<FilterRun> prepare_filter_run(MainWindow* window, TessarinEditorView* view,
                                            std::string_view command) {
    if (!editor::text_widget(view)) return std::nullopt;
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer) return std::nullopt;
    FilterRun run;
    run.command = std::string(command);
    run.context = collect_script_context(window, view);
    GtkTextIter start, end;
    // Without a selection the call returns false and the bounds become those of the whole buffer.
    // Selecting everything by hand also gives `whole` as true, since that is worked out from the
    // iterators.
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        gtk_text_buffer_get_bounds(buffer, &start, &end);
    run.input = base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    run.whole = gtk_text_iter_is_start(&start) && gtk_text_iter_is_end(&end);
    run.input_ends_with_line_feed = !run.input.empty() && run.input.back() == '\n';
    run.range_hash = text::content_hash(run.input);
    run.buffer = base::take_ref(buffer);
    // Left gravity keeps the start mark before text inserted at it, and right gravity keeps the
    // end mark after such text.
    run.start = gtk_text_buffer_create_mark(buffer, nullptr, &start, TRUE);
    run.end = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
    run.window = base::WeakRef<MainWindow>(window);
    run.view = base::WeakRef<TessarinEditorView>(view);
    run.read_only = hold_read_only(view);
    show_status_message(
        window,
        fmt::format("Running {}… The document is read-only until it ends; Escape stops it.", run.command));
    return run;
}

void start_filter_run(MainWindow* window, TessarinEditorView* view, std::string_view command,
                      std::chrono::milliseconds time_limit) {
    auto run = prepare_filter_run(window, view, command);
    if (!run) return;
    // Has to be set before the spawn, which copies the limit into the runner's options.
    run->time_limit = time_limit;
    spawn_filter_task(std::move(*run));
}

void spawn_filter_task(FilterRun run) {
    // The words: the program is named "sh", looked up on PATH.
    std::vector<std::string> words = {"sh", "-c", run.command};
    scripts::RunOptions options;
    options.time_limit = run.time_limit;
    options.output_cap = run.output_cap;
    scripts::ScriptContext context = scripts::clone_script_context(run.context);
    // Taken out before the run moves into shared storage, so the input is not kept a second time
    // while the command runs. The hash and the line-feed flag were derived from it earlier and
    // stay in the run.
    std::string input = std::move(run.input);
    auto shared = std::make_shared<FilterRun>(std::move(run));
    // The callback's copy of `shared` keeps the FilterRun, and with it the read-only hold, alive
    // until the outcome arrives.
    auto handle = scripts::start_script(
        std::move(words), context, std::move(input), options,
        [shared](scripts::ScriptOutcome outcome) { finish_filter_run(*shared, outcome); });
    if (auto view = shared->view.lock()) runs_on(view.get()).runs.push_back(handle);
}

bool stop_filter_runs(TessarinEditorView* view) {
    auto* slot = static_cast<RunsOnView*>(g_object_get_data(G_OBJECT(view), RUNS_KEY));
    // Reads the slot directly instead of through runs_on, so pressing Escape does not create one.
    // The false result lets the key go on to other handlers.
    if (!slot || slot->holders == 0) return false;
    // A copy: a run that ends at once changes the list.
    const auto runs = slot->runs;
    for (const auto& weak : runs)
        if (auto run = weak.lock()) run->stop();
    return true;
}

void finish_filter_run(FilterRun& run, const scripts::ScriptOutcome& outcome) {
    // The run owns a reference to its buffer, so no new buffer can get the same address while it
    // lives, and comparing pointers is enough to tell whether the view still shows that document.
    auto window = run.window.lock();
    auto view = run.view.lock();
    // A closed document keeps its buffer while the run holds it; its marks
    // go with it.
    if (!window || !view || editor::text_buffer(view.get()) != run.buffer.get()) return;
    // Tested before the general path, which would report a stop requested by the user as a
    // failure.
    if (!outcome && outcome.error() == scripts::stopped_error()) {
        show_status_message(window.get(), fmt::format("{} was stopped", run.command));
        delete_marks(run);
        return;
    }
    // The rest is what any command's outcome gets: the range replaced as one
    // undo step, or the failure reported.
    ScriptRun shared;
    shared.name = run.command;
    shared.context = run.context;
    shared.window = run.window;
    shared.view = run.view;
    shared.buffer = run.buffer;
    // The exchange leaves null in the run, so delete_marks below does not delete marks that were
    // handed over; there it just releases the hold.
    shared.start = std::exchange(run.start, nullptr);
    shared.end = std::exchange(run.end, nullptr);
    shared.input_ends_with_newline = run.input_ends_with_line_feed;
    shared.whole_range = run.whole;
    shared.output_mode = scripts::ScriptOutput::Replace;
    shared.range_hash = run.range_hash;
    // Runs while the document is still held read-only, which blocks typing in the view but not
    // edits made through the buffer, and the user cannot type between the replacement and the
    // release.
    apply_script_result(shared, outcome);
    delete_marks(run);
}

}  // namespace tessarin::ui
