/*
 * Builds the window that searches a folder for a pattern, runs that search on a worker thread and
 * turns its messages into result rows and status text. A FindInFilesWindow record, held by the
 * window's signal handlers, ties it together: starting a search puts a RunningFolderSearch in it,
 * messages reach the record through a weak pointer, and the last message takes that entry out
 * again. A search that finishes with rows leaves a CompletedFolderSearch, which enables Replace
 * All until the inputs change or a new search starts. Callbacks in the record link it to the main
 * window: the folder to search, open views of a file, and opening a row at its line.
 */
#include "ui/search/find_in_files.h"

#include <fmt/format.h>

#include "base/channel.h"
#include "base/text.h"
#include "base/signal.h"
#include "base/executor.h"
#include "config/folder_search.h"
#include "editor/view/view_parts.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/opening.h"
#include "ui/search/replace_in_files.h"
#include "ui/widgets/search_results.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "ui/projects/projects.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

using Receiver = base::Receiver<config::FolderSearchMessage>;

// File names on Linux are plain bytes and need not be UTF-8, while GTK labels accept only UTF-8,
// so the folder is converted before it is shown.
std::string scope_text(const std::filesystem::path& folder) {
    return fmt::format("Searching in: {}", base::make_valid_utf8(folder.string()));
}

void set_status(FindInFilesWindow& record, const std::string& text) {
    // The label copies the text, so callers may pass a temporary.
    gtk_label_set_text(record.status_label, text.c_str());
}

// The status text with the costly-lines sentence after it when there are any.
std::string with_costly(const FindInFilesWindow& record, std::string text) {
    if (record.costly_lines > 0) text += " " + costly_lines_text(record.costly_lines);
    return text;
}

// Appends a batch with one splice at the end of the store, so the list view gets a single change
// signal instead of one for each row. The pointers are borrowed from items; the store takes its
// own references, and those in items are released on return.
void add_rows(FindInFilesWindow& record, std::vector<config::FileMatch>& matches) {
    // A batch may bring new totals without matches; the caller still takes over its counts.
    if (matches.empty()) return;
    auto items = search_result_objects(matches);
    std::vector<gpointer> pointers;
    pointers.reserve(items.size());
    for (auto& item : items) pointers.push_back(item.get());
    g_list_store_splice(record.results, g_list_model_get_n_items(G_LIST_MODEL(record.results)), 0,
                        pointers.data(), guint(pointers.size()));
}

// The search has ended, with its outcome or (a worker that died) without.
void end_folder_search(FindInFilesWindow& record, const std::optional<config::FolderSearchDone>& done) {
    // Ends the watch whose callback this is: the channel allows it.
    RunningFolderSearch running = std::move(*record.running);
    // Moving the value out leaves the optional engaged, so this reset is what marks the search as
    // over. The local running keeps the receiver alive until this function returns, and keeps the
    // pattern for Replace All.
    record.running.reset();
    gtk_widget_set_sensitive(GTK_WIDGET(record.stop_button), FALSE);
    const uint64_t rows = g_list_model_get_n_items(G_LIST_MODEL(record.results));
    const uint64_t files = record.files_searched;
    // Rows that already arrived stay in the list and can still be opened, but no completed search
    // is recorded, so Replace All stays off.
    if (!done) {
        set_status(record, "The search stopped unexpectedly.");
        return;
    }
    // Only Stopped and Capped get a status of their own; another outcome reads as Finished.
    FolderSearchState state = FolderSearchState::Finished;
    if (done->outcome == config::FolderSearchOutcome::Stopped) state = FolderSearchState::Stopped;
    if (done->outcome == config::FolderSearchOutcome::Capped) state = FolderSearchState::Capped;
    std::string status = with_costly(record, folder_search_status(rows, files, state));
    if (const std::string skipped = skipped_files_text(done->not_text, done->unreached, done->out_of_memory);
        !skipped.empty())
        status += " " + skipped;
    set_status(record, status);
    // Replace All needs the full set of matches. A stopped or capped search covers only part of
    // them, so it shows its rows but leaves nothing to replace from.
    if (state != FolderSearchState::Finished || rows == 0) return;
    CompletedFolderSearch completed;
    for (guint i = 0; i < rows; ++i) {
        // g_list_model_get_item returns a new reference, which adopt_ref takes over without adding
        // another.
        auto item = base::adopt_ref(
            static_cast<TessarinSearchResult*>(g_list_model_get_item(G_LIST_MODEL(record.results), i)));
        const std::filesystem::path& path = search_result_match(item.get()).path;
        // Only neighbouring rows are compared: rows in a.txt, a.txt, b.txt give the files a.txt,
        // b.txt. Listing each file once therefore depends on the rows of one file standing
        // together in the store.
        if (completed.files.empty() || completed.files.back() != path) completed.files.push_back(path);
    }
    completed.pattern = running.pattern;
    // The count came from a guint, so narrowing it back to 32 bits loses nothing.
    completed.match_count = uint32_t(rows);
    completed.regex_mode = running.regex_mode;
    // The record and the button change together here, as in drop_completed_search: Replace All is
    // sensitive only while there is a completed search for it to work on.
    record.completed = std::move(completed);
    gtk_widget_set_sensitive(GTK_WIDGET(record.replace_all_button), TRUE);
}

// One message of the worker, as the channel hands it over.
void take_folder_search_message(const std::weak_ptr<FindInFilesWindow>& weak,
                                config::FolderSearchMessage message) {
    auto record = weak.lock();
    // The record may have gone with its window, or its search may have ended; in both cases the
    // message has no place to go.
    if (!record || !record->running) return;
    if (auto* batch = std::get_if<config::FolderSearchBatch>(&message)) {
        add_rows(*record, batch->matches);
        // The counts in a batch are totals so far, so they replace the old values and are not
        // added to them.
        record->files_searched = batch->files_searched;
        record->costly_lines = batch->costly_lines;
        // After Stop, late rows are still added, but the status keeps saying that the search is
        // stopping until the final message arrives.
        if (!record->running->cancel.is_cancelled()) {
            const uint64_t rows = g_list_model_get_n_items(G_LIST_MODEL(record->results));
            set_status(*record, with_costly(*record, folder_search_status(rows, record->files_searched,
                                                                          FolderSearchState::Running)));
        }
        return;
    }
    // std::get throws if the variant holds something else, so a new kind of message needs its own
    // branch above this line.
    const auto& done = std::get<config::FolderSearchDone>(message);
    // Set before end_folder_search, which builds the final status from these two fields.
    record->files_searched = done.files_searched;
    record->costly_lines = done.costly_lines;
    end_folder_search(*record, done);
}

// Stops the running search without hearing from it again.
void abandon_running(FindInFilesWindow& record) {
    if (!record.running) return;
    // Cancel comes first, because the reset below drops the record's handle for reaching the
    // worker.
    record.running->cancel.cancel();
    record.running.reset();  // drops the receiver
}

GtkWidget* hbox() {
    return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
}

// The box owns the button; the returned pointer is borrowed and valid as long as the button
// exists.
GtkCheckButton* check(GtkWidget* box, const char* label) {
    GtkWidget* button = gtk_check_button_new_with_label(label);
    gtk_box_append(GTK_BOX(box), button);
    return GTK_CHECK_BUTTON(button);
}

bool checked(GtkCheckButton* button) {
    return gtk_check_button_get_active(button);
}

}  // namespace

// Replaces whatever search the window had. The old one is abandoned before the rows are cleared,
// so none of its late batches can land among the new results. The input widgets are read here, on
// the main thread, and the worker gets only copies of their text.
void start_folder_search(const std::shared_ptr<FindInFilesWindow>& record) {
    const std::string typed = gtk_editable_get_text(GTK_EDITABLE(record->pattern_entry));
    // Returns before anything is touched: with an empty pattern, a running search goes on and the
    // old rows stay.
    if (typed.empty()) return;
    abandon_running(*record);
    // Stop goes off here and on again only once the job is submitted, so an invalid pattern, which
    // returns in between, does not leave it enabled with nothing to stop.
    gtk_widget_set_sensitive(GTK_WIDGET(record->stop_button), FALSE);
    g_list_store_remove_all(record->results);
    record->files_searched = 0;
    record->costly_lines = 0;
    drop_completed_search(*record);

    text::SearchChoices choices;
    choices.case_sensitive = checked(record->case_check);
    choices.regex = checked(record->regex_check);
    choices.whole_word = checked(record->word_check);
    auto pattern = text::SearchPattern::compile(typed, choices);
    // By now the old rows and the completed search are gone, so an invalid pattern leaves an empty
    // list with the error as its status.
    if (!pattern) {
        set_status(*record, fmt::format("Invalid pattern: {}", pattern.error().message));
        return;
    }
    auto shared_pattern = std::make_shared<text::SearchPattern>(std::move(*pattern));

    // Asked anew for each search, since the active folder may have changed since the window was
    // built; the scope label is updated to match.
    const std::filesystem::path folder =
        record->search_folder ? record->search_folder() : std::filesystem::path(".");
    gtk_label_set_text(record->scope_label, scope_text(folder).c_str());
    const base::Cancellable cancel;
    auto [sender, receiver] = base::make_channel<config::FolderSearchMessage>();
    // The worker searches with its own clone of the pattern, while the original stays here for
    // Replace All. The job and the record hold copies of the same cancel handle, which is how Stop
    // reaches the worker.
    auto job = std::make_shared<config::FolderSearchJob>(config::FolderSearchJob{
        std::move(sender), folder, gtk_editable_get_text(GTK_EDITABLE(record->file_pattern_entry)),
        shared_pattern->clone(), cancel, record->leave_out});
    RunningFolderSearch running;
    running.cancel = cancel;
    running.pattern = shared_pattern;
    running.regex_mode = choices.regex;
    auto shared_receiver = std::make_shared<Receiver>(std::move(receiver));
    // The record owns the receiver and the receiver holds these callbacks. A strong pointer in
    // them would close a cycle and keep the record alive after its window.
    std::weak_ptr<FindInFilesWindow> weak = record;
    shared_receiver->watch(
        [weak](config::FolderSearchMessage message) { take_folder_search_message(weak, std::move(message)); },
        [weak]() {
            // The worker ended without its last message.
            if (auto r = weak.lock(); r && r->running) end_folder_search(*r, std::nullopt);
        });
    // Stored as shared_ptr<void>, which still runs the Receiver's own destructor when the last
    // owner lets go.
    running.receiver = shared_receiver;
    record->running = std::move(running);
    // The catch keeps an exception from escaping into the pool's thread. If the worker dies
    // without its final message, the second watch callback above ends the search on the window's
    // side.
    base::submit_job(base::Pool::Long, [job]() mutable {
        try {
            config::folder_search_worker(std::move(*job));
        } catch (...) {
            base::report_callback_exception("find in files");
        }
        // Releases the job, with whatever it still holds of the sender, as soon as the worker is
        // done instead of when the pool lets go of this lambda.
        job.reset();
    });
    gtk_widget_set_sensitive(GTK_WIDGET(record->stop_button), TRUE);
    // Messages are handled on the main loop, so none can be taken before this function returns,
    // and this text cannot overwrite a newer status.
    set_status(*record, folder_search_status(0, 0, FolderSearchState::Running));
}

// Unlike abandon_running, this leaves record.running and its receiver in place, so the worker's
// last batches and its final message are still handled, and end_folder_search then clears the
// state.
void stop_folder_search(FindInFilesWindow& record) {
    if (!record.running) return;
    record.running->cancel.cancel();
    gtk_widget_set_sensitive(GTK_WIDGET(record.stop_button), FALSE);
    set_status(record, "Stopping…");
}

void drop_completed_search(FindInFilesWindow& record) {
    record.completed.reset();
    gtk_widget_set_sensitive(GTK_WIDGET(record.replace_all_button), FALSE);
}

void on_find_window_close(FindInFilesWindow& record) {
    // Dropping the receiver as well as cancelling means that no later message touches the widgets
    // of a closing window.
    abandon_running(record);
    gtk_widget_set_sensitive(GTK_WIDGET(record.stop_button), FALSE);
}

void open_search_result(FindInFilesWindow& record, guint position) {
    // The position counts rows as the view shows them, so the item is looked up in the view's own
    // model and not in record.results, whose order need not be the same.
    GListModel* model = G_LIST_MODEL(gtk_column_view_get_model(record.results_view));
    auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(model, position)));
    // A position past the end of the model gives null, which is caught here.
    if (!item || !TESSARIN_IS_SEARCH_RESULT(item.get())) return;
    const config::FileMatch& match = search_result_match(TESSARIN_SEARCH_RESULT(item.get()));
    if (record.open_at_line) record.open_at_line(match.path, match.line);
}

// Lays out the widgets, fills the record with borrowed pointers to them and connects the signals
// last. Several handlers own the record, so it lives at least as long as those widgets; because
// the record does not own the widgets in turn, the two form no cycle.
FindInFilesParts show_find_in_files_window(MainWindow* main_window) {
    auto record = std::make_shared<FindInFilesWindow>();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    record->window = window;
    gtk_window_set_title(window, "Find and Replace in Files");
    gtk_window_set_default_size(window, 600, 500);
    gtk_window_set_modal(window, FALSE);
    if (main_window) {
        // Not transient for the main window: a window manager keeps a
        // transient window above its parent, so the place a result opens
        // would lie under this one. Opening a result raises the main window
        // over it; this one stays open behind for the next result.
        // Its callbacks keep the main window; closing that closes this too.
        base::connect<void(GtkWidget*)>(main_window, "unrealize",
                                        [weak = base::WeakRef<GtkWindow>(window)](GtkWidget*) {
                                            // This window may have been closed before the main
                                            // one; the weak reference is then empty and nothing is
                                            // left to destroy.
                                            if (auto w = weak.lock()) gtk_window_destroy(w.get());
                                        });
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    gtk_window_set_child(window, box);

    GtkWidget* row = hbox();
    GtkWidget* pattern = gtk_search_entry_new();
    gtk_widget_set_hexpand(pattern, TRUE);
    // The argument list is variadic and must end with nullptr.
    g_object_set(pattern, "placeholder-text", "Search pattern...", nullptr);
    // A placeholder is no label for assistive technology, so the entry gets an accessible name;
    // the -1 ends the property list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(pattern), GTK_ACCESSIBLE_PROPERTY_LABEL, "Search pattern",
                                   -1);
    GtkWidget* search = gtk_button_new_with_label("Search");
    gtk_widget_add_css_class(search, "suggested-action");
    GtkWidget* stop = gtk_button_new_with_label("Stop");
    gtk_widget_set_sensitive(stop, FALSE);
    gtk_box_append(GTK_BOX(row), pattern);
    gtk_box_append(GTK_BOX(row), search);
    gtk_box_append(GTK_BOX(row), stop);
    gtk_box_append(GTK_BOX(box), row);

    row = hbox();
    GtkWidget* replacement = gtk_entry_new();
    gtk_widget_set_hexpand(replacement, TRUE);
    gtk_entry_set_placeholder_text(GTK_ENTRY(replacement), "Replace with...");
    gtk_accessible_update_property(GTK_ACCESSIBLE(replacement), GTK_ACCESSIBLE_PROPERTY_LABEL, "Replace with",
                                   -1);
    GtkWidget* replace_all = gtk_button_new_with_label("Replace All");
    gtk_widget_set_sensitive(replace_all, FALSE);
    gtk_widget_set_tooltip_text(replace_all, "Search first; Replace All changes the matches found");
    gtk_box_append(GTK_BOX(row), replacement);
    gtk_box_append(GTK_BOX(row), replace_all);
    gtk_box_append(GTK_BOX(box), row);

    row = hbox();
    record->case_check = check(row, "Case sensitive");
    record->regex_check = check(row, "Regular expression");
    record->word_check = check(row, "Whole word");
    gtk_box_append(GTK_BOX(box), row);

    row = hbox();
    gtk_box_append(GTK_BOX(row), gtk_label_new("File pattern:"));
    GtkWidget* file_pattern = gtk_entry_new();
    gtk_widget_set_hexpand(file_pattern, TRUE);
    gtk_entry_set_placeholder_text(GTK_ENTRY(file_pattern), "*.rs, *.py, *.js");
    gtk_accessible_update_property(GTK_ACCESSIBLE(file_pattern), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "File pattern", -1);
    gtk_box_append(GTK_BOX(row), file_pattern);
    gtk_box_append(GTK_BOX(box), row);

    base::WeakRef<MainWindow> weak_main(main_window);
    // Without a main window these callbacks stay empty. A search then runs in the current
    // directory, and activating a row does nothing.
    if (main_window) {
        // This is the one callback that holds a strong reference to the main window; the others
        // below hold weak ones and check them at each call.
        record->search_folder = [main = base::take_ref(main_window)]() { return active_folder(main.get()); };
        // The file may be open in any main window, and Replace All must not
        // rewrite it on disk under that window's edits: this window's first,
        // then the others.
        base::WeakRef<GtkApplication> weak_app(gtk_window_get_application(GTK_WINDOW(main_window)));
        record->open_view_for = [weak_main,
                                 weak_app](const std::filesystem::path& path) -> TessarinEditorView* {
            auto in_window = [&](MainWindow* window) -> TessarinEditorView* {
                TabView* tabs = tab_view_of(window);
                return tabs ? find_open_view(tabs, path) : nullptr;
            };
            auto main = weak_main.lock();
            if (main)
                if (TessarinEditorView* view = in_window(main.get())) return view;
            auto app = weak_app.lock();
            if (!app) return nullptr;
            // The list belongs to the application and must not be freed here.
            for (GList* it = gtk_application_get_windows(app.get()); it; it = it->next) {
                auto* window = GTK_WINDOW(it->data);
                // Skips windows that have no tabs to look in, and the main window already asked
                // above.
                if (!is_main_window(window) || (main && window == GTK_WINDOW(main.get()))) continue;
                if (TessarinEditorView* view = in_window(TESSARIN_MAIN_WINDOW(window))) return view;
            }
            return nullptr;
        };
        record->open_at_line = [weak_main](const std::filesystem::path& path, uint32_t line) {
            auto main = weak_main.lock();
            if (!main) return;
            open_path_at_line(main.get(), path, int32_t(line));
            // The user asked for that place: the keyboard goes there, not back
            // to this window's list. A file that did not open has said why.
            TabView* tabs = tab_view_of(main.get());
            const auto current = tabs ? current_path(tabs) : std::nullopt;
            // Raising the main window is tied to the requested file being the current tab, so a
            // failed open leaves the keyboard in this window.
            if (!current || !text::same_file(*current, path)) return;
            gtk_window_present(GTK_WINDOW(main.get()));
            if (GtkSourceView* text = editor::text_widget(current_view(tabs)))
                gtk_widget_grab_focus(GTK_WIDGET(text));
        };
        // The registry is shared with the job and not copied; it is const, so the worker can only
        // read it through this pointer.
        if (Services* services = services_of(GTK_WIDGET(main_window)))
            record->leave_out = services->leave_out;
    }

    GtkWidget* scope = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(scope), 0);
    // Shortens the path at its start, so the innermost folder name stays visible in a narrow
    // window. The status label below is cut at its end instead, which keeps the beginning of its
    // text.
    gtk_label_set_ellipsize(GTK_LABEL(scope), PANGO_ELLIPSIZE_START);
    gtk_widget_add_css_class(scope, "dim-label");
    if (record->search_folder)
        gtk_label_set_text(GTK_LABEL(scope), scope_text(record->search_folder()).c_str());
    gtk_box_append(GTK_BOX(box), scope);

    SearchResultsView results = new_search_results_view();
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), GTK_WIDGET(results.view));
    gtk_box_append(GTK_BOX(box), scrolled);

    GtkWidget* status = gtk_label_new("Ready");
    gtk_label_set_xalign(GTK_LABEL(status), 0);
    gtk_label_set_ellipsize(GTK_LABEL(status), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(status, "dim-label");
    gtk_box_append(GTK_BOX(box), status);

    record->pattern_entry = GTK_SEARCH_ENTRY(pattern);
    record->file_pattern_entry = GTK_ENTRY(file_pattern);
    record->search_button = GTK_BUTTON(search);
    record->stop_button = GTK_BUTTON(stop);
    record->scope_label = GTK_LABEL(scope);
    record->status_label = GTK_LABEL(status);
    record->results_view = results.view;
    record->results = results.store;
    record->replacement_entry = GTK_ENTRY(replacement);
    record->replace_all_button = GTK_BUTTON(replace_all);

    // This handler and the others that capture record directly are what keeps it alive after this
    // function returns, even if the caller drops the returned parts.
    base::connect<void(GtkButton*)>(search, "clicked", [record](GtkButton*) { start_folder_search(record); });
    base::connect<void(GtkSearchEntry*)>(pattern, "activate",
                                         [record](GtkSearchEntry*) { start_folder_search(record); });
    base::connect<void(GtkButton*)>(stop, "clicked", [record](GtkButton*) { stop_folder_search(*record); });
    base::connect<void(GtkButton*)>(replace_all, "clicked",
                                    [record](GtkButton*) { confirm_replace_in_files(record); });
    std::weak_ptr<FindInFilesWindow> weak = record;
    // A completed search belongs to the inputs it ran with. Once one of them changes, Replace All
    // would act on something other than what the window shows, so it is turned off until the next
    // search. The old rows stay and can still be opened.
    auto changed = [weak]() {
        if (auto r = weak.lock()) drop_completed_search(*r);
    };
    // "changed", not the delayed "search-changed": that one can arrive after
    // a search started from quick typing and Enter has already finished,
    // and would take its Replace All away.
    base::connect<void(GtkEditable*)>(pattern, "changed", [changed](GtkEditable*) { changed(); });
    base::connect<void(GtkEditable*)>(file_pattern, "changed", [changed](GtkEditable*) { changed(); });
    for (GtkCheckButton* button : {record->case_check, record->regex_check, record->word_check})
        base::connect<void(GtkCheckButton*)>(button, "toggled", [changed](GtkCheckButton*) { changed(); });
    close_on_escape(window);
    base::connect<gboolean(GtkWindow*)>(window, "close-request", [record](GtkWindow*) -> gboolean {
        on_find_window_close(*record);
        // FALSE lets GTK go on with its default handling, which destroys the window.
        return FALSE;
    });
    base::connect<void(GtkColumnView*, guint)>(results.view, "activate",
                                               [weak](GtkColumnView*, guint position) {
                                                   if (auto r = weak.lock()) open_search_result(*r, position);
                                               });
    // The window is not presented yet, so the caller can still choose where the focus goes.
    return FindInFilesParts{window, record};
}

namespace {

// Each name must match the one bound in attach_find_in_files_actions and, with the win. prefix,
// the one used in the menu items there.
const ActionEntry FIND_IN_FILES_ACTIONS[] = {
    plain_action("replace-in-files"),
    plain_action("find-in-files"),
};

}  // namespace

void attach_find_in_files_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, FIND_IN_FILES_ACTIONS);
    bind_action(window, "find-in-files",
                [](MainWindow* w) { gtk_window_present(show_find_in_files_window(w).window); });
    // Opens the same window as find-in-files; the only difference is that the keyboard starts in
    // the replacement entry.
    bind_action(window, "replace-in-files", [](MainWindow* w) {
        FindInFilesParts parts = show_find_in_files_window(w);
        gtk_window_present(parts.window);
        gtk_widget_grab_focus(GTK_WIDGET(parts.record->replacement_entry));
    });
    // Both menu places get the same two items.
    for (const char* place : {"Search.find-in-files", "Main.find-in-files"})
        add_menu_items(
            window, place,
            {{"Find in Files...", "win.find-in-files"}, {"Replace in Files...", "win.replace-in-files"}});
}

}  // namespace tessarin::ui
