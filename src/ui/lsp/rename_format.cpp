/*
 * Renames a symbol and formats a document through the language server, then reports the result in
 * the status bar. Both tasks note document versions before sending, since the edits in a reply fit
 * only the text the server saw, and a reply for a changed text is turned down. Renaming goes from
 * a dialog to rename_task, which plans the edits and applies them to the files through the window.
 * Formatting changes one view, in slices, with its report made in a final callback. The client is
 * held by the callbacks, as its encoding is needed to read the reply's positions.
 */
#include "ui/lsp/rename_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/signal.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/lsp/text_edits.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "editor/lsp/word_at_cursor.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/workspace_edit.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/window_shell.h"
#include "ui/lsp/workspace_edits.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using WeakWindow = base::WeakRef<MainWindow>;
using WeakView = base::WeakRef<TessarinEditorView>;

constexpr const char* CHANGED_WHILE_WORKING = "The document changed while the server was working; try again";

// The error is a sentence ready for the status bar; both tasks show it unchanged and stop.
tl::expected<std::shared_ptr<lsp::DocumentSync>, std::string> check_feature(TessarinEditorView* view,
                                                                            lsp::LspFeature feature) {
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(view));
    if (!lsp_service) return tl::unexpected(std::string("No language server is following this document"));
    return lsp_service->check_lsp_feature(editor::lsp_view(view).get(), feature);
}

lsp::LspManager* manager_of(MainWindow* window) {
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
    return lsp_service.get();
}

// One path a line with no newline at the end. Names that are not valid UTF-8 are made so, as GTK
// labels take nothing else.
std::string joined_paths(const std::vector<fs::path>& paths) {
    std::string out;
    for (const fs::path& path : paths) {
        if (!out.empty()) out += "\n";
        out += base::make_valid_utf8(path.native());
    }
    return out;
}

// Blank input and an unchanged name just close the dialog without asking the server. Surrounding
// spaces are trimmed first, so "foo " typed for "foo" counts as unchanged.
void on_rename_clicked(const std::string& old_name, GtkEntry* entry, GtkWindow* dialog,
                       const WeakWindow& weak, const WeakView& weak_view) {
    // Copied into a string before the dialog closes, because the text belongs to the entry and
    // closing can destroy it.
    const std::string new_name(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(entry))));
    gtk_window_close(dialog);
    if (new_name.empty() || new_name == old_name) return;
    auto window = weak.lock();
    auto view = weak_view.lock();
    // Either may have gone while the dialog was open; then nothing is renamed.
    if (window && view) rename_task(new_name, view.get(), window.get());
}

}  // namespace

// For example, 5 occurrences in 2 files with 1 skipped gives "Renamed 5 occurrences in 2 files; 1
// file operation(s) were skipped", while 0 occurrences with 2 files left gives "Nothing was
// renamed: the changes to 2 files could not be made". With nothing changed and nothing left over
// it says 0 occurrences in 0 files.
std::string rename_report(size_t occurrences, size_t files, uint64_t skipped, size_t left_as_they_were) {
    // Files whose changes did not go in are listed in an alert; the status
    // counts only what changed, and says so when nothing did.
    std::string report = occurrences == 0 && left_as_they_were > 0
                             ? fmt::format("Nothing was renamed: the changes to {} file{} could not be made",
                                           left_as_they_were, left_as_they_were == 1 ? "" : "s")
                             : fmt::format("Renamed {} occurrence{} in {} file{}", occurrences,
                                           occurrences == 1 ? "" : "s", files, files == 1 ? "" : "s");
    if (skipped) report += fmt::format("; {} file operation(s) were skipped", skipped);
    return report;
}

// Turns the editor's reason for taking none of the edits into a sentence; the server is named
// where its reply was at fault.
std::string format_refusal(std::string_view server, editor::EditsRefused why) {
    switch (why) {
        case editor::EditsRefused::Busy:
            return "The server's last changes are still going in; try again once they are in";
        case editor::EditsRefused::NotText:
            return fmt::format(
                "{} sent text a document cannot hold (not UTF-8, or a NUL character); nothing was changed",
                server);
        case editor::EditsRefused::Backwards:
            return fmt::format("{} sent a change whose range ends before it starts; nothing was changed",
                               server);
        // Leaves the switch for the sentence below, which is also what a reason added later would
        // get until it has its own case.
        case editor::EditsRefused::Overlapping: break;
    }
    return fmt::format("{} sent changes that overlap; nothing was changed", server);
}

// Counts the edits the server sent, not lines or characters; an empty reply means that there was
// nothing to change.
std::string format_report(size_t changes) {
    if (changes == 0) return "Already formatted";
    return fmt::format("Formatted ({} change{})", changes, changes == 1 ? "" : "s");
}

// Only asks for the name; the request is made by rename_task once the dialog is confirmed. Without
// a word at the cursor no dialog opens, as there would be no old name to show or compare with.
void rename_symbol(MainWindow* window) {
    TessarinEditorView* view = window ? current_view(window) : nullptr;
    if (!view) return;
    auto old_name = editor::word_at_cursor(view);
    if (!old_name) {
        show_status_message(window, "Put the cursor on the name to rename");
        return;
    }
    GtkWidget* dialog = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(dialog), "Rename Symbol");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window));
    gtk_window_set_default_size(GTK_WINDOW(dialog), 400, -1);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    // The four margin setters share one signature, so they can be called in a loop.
    for (auto side : {gtk_widget_set_margin_start, gtk_widget_set_margin_end, gtk_widget_set_margin_top,
                      gtk_widget_set_margin_bottom})
        side(box, 16);
    GtkWidget* question =
        gtk_label_new(fmt::format("Rename \u201c{}\u201d everywhere it is used to:", *old_name).c_str());
    gtk_label_set_xalign(GTK_LABEL(question), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(question), TRUE);
    gtk_box_append(GTK_BOX(box), question);
    GtkWidget* entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(entry), old_name->c_str());
    // Enter in the entry presses the window's default widget, which is set to the Rename button
    // below; both settings are needed.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    // The entry has no visible label of its own, so screen readers are given one.
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, "New name", -1);
    gtk_box_append(GTK_BOX(box), entry);
    GtkWidget* note =
        gtk_label_new("Files not open are opened, so the changes can be checked before saving.");
    gtk_label_set_xalign(GTK_LABEL(note), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(note), TRUE);
    gtk_widget_add_css_class(note, "dim-label");
    gtk_box_append(GTK_BOX(box), note);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* rename = gtk_button_new_with_label("Rename");
    gtk_widget_add_css_class(rename, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), cancel);
    gtk_box_append(GTK_BOX(buttons), rename);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(GTK_WINDOW(dialog), box);
    // Set after the child, when the button is already inside the dialog.
    gtk_window_set_default_widget(GTK_WINDOW(dialog), rename);
    close_window_on_click(GTK_BUTTON(cancel), GTK_WINDOW(dialog));
    close_on_escape(GTK_WINDOW(dialog));
    // The entry and dialog can be plain pointers, since the button that owns this handler sits in
    // the same dialog. The window and view are separate objects that may go first, so they are
    // held weakly.
    base::connect<void(GtkButton*)>(
        rename, "clicked",
        [old = *old_name, entry = GTK_ENTRY(entry), dialog = GTK_WINDOW(dialog), weak = WeakWindow(window),
         weak_view = WeakView(view)](GtkButton*) { on_rename_clicked(old, entry, dialog, weak, weak_view); });
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_widget_grab_focus(entry);
    // With the old name selected, typing replaces it at once; this comes after the focus is taken
    // so that the selection is the final state.
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
}

// Sends the request for the symbol at the view's cursor as it stands now, and applies the answer
// only if no document it touches has changed since.
void rename_task(std::string new_name, TessarinEditorView* view, MainWindow* window) {
    WeakWindow weak(window);
    auto record = check_feature(view, lsp::LspFeature::Rename);
    if (!record) {
        show_status_message(window, record.error());
        return;
    }
    auto client = (*record)->client;
    const auto encoding = client->capabilities().position_encoding;
    lsp::LspPosition position;
    if (auto cursor = editor::cursor_iter(view))
        position = editor::lsp_position_of_iter(view, &*cursor, encoding);
    auto params = lsp::text_document_position_params((*record)->uri, position);
    params["newName"] = new_name;
    // Taken together with the position, before the request goes out. A rename can reach many
    // documents, so the versions of the open ones are kept, and the view's own is kept apart for a
    // check that needs no plan.
    const DocumentVersions versions = open_document_versions(window);
    const uint64_t own_version = editor::document(view).version();
    auto reply = client->request("textDocument/rename", std::move(params), lsp::SEARCH_REPLY_LIMIT);
    lsp::await_response(reply, [weak, weak_view = WeakView(view), client, versions,
                                own_version](lsp::ReplyOutcome outcome) {
        auto w = weak.lock();
        // Without the window there is nowhere to apply the edits or report them, so the reply is
        // dropped.
        if (!w) return;
        if (!outcome) {
            show_status_message(w.get(), outcome.error());
            return;
        }
        auto v = weak_view.lock();
        // Checked before the reply is read: if this text moved on, the position that was asked
        // about may no longer be the symbol's.
        if (!v || editor::document(v.get()).version() != own_version) {
            show_status_message(w.get(), CHANGED_WHILE_WORKING);
            return;
        }
        // A null result is a valid answer meaning that no change is needed, and not an error.
        if (outcome->is_null()) {
            show_status_message(w.get(), "There is nothing to rename here");
            return;
        }
        const auto plan =
            lsp::plan_workspace_edit(*outcome, client->capabilities().position_encoding, client->root());
        // The other documents are checked once the plan tells which ones it touches, and before
        // any is changed, so a stale reply leaves them all as they are.
        if (changed_since(w.get(), plan, versions)) {
            show_status_message(w.get(), CHANGED_WHILE_WORKING);
            return;
        }
        const EditOutcome applied = apply_plan_in_window(w.get(), plan, client->root(), manager_of(w.get()));
        // Some files can fail while others are changed. The alert names the ones left out, in up
        // to two groups: those that could not be opened and those whose text the edits did not
        // fit.
        if (!applied.ok()) {
            std::string detail;
            if (!applied.failed.empty())
                detail = fmt::format("These could not be opened:\n{}", joined_paths(applied.failed));
            if (!applied.refused.empty()) {
                // A blank line parts the two groups, only when the first is there.
                if (!detail.empty()) detail += "\n\n";
                detail +=
                    fmt::format("These were left as they were, since the changes did not fit their text:\n{}",
                                joined_paths(applied.refused));
            }
            show_message_dialog(GTK_WINDOW(w.get()), "Some Files Were Not Changed", detail);
        }
        // Reported after a partial result too. Both kinds of failure are added up: 1 file not
        // opened and 2 refused count as 3 left as they were.
        show_status_message(w.get(),
                            rename_report(applied.applied_edits, applied.applied_groups, plan.skipped,
                                          applied.failed.size() + applied.refused.size()));
    });
}

void format_document(MainWindow* window) {
    TessarinEditorView* view = window ? current_view(window) : nullptr;
    if (view) format_task(view, window);
}

// Asks for the whole document to be formatted with the view's own indent settings.
void format_task(TessarinEditorView* view, MainWindow* window) {
    // Until earlier edits are all in, the text is half changed, and a request made now would be
    // about a state that is about to pass.
    if (editor::applying_text_edits(view)) {
        show_status_message(window,
                            "The server's last changes are still going in; try again once they are in");
        return;
    }
    auto record = check_feature(view, lsp::LspFeature::Formatting);
    if (!record) {
        show_status_message(window, record.error());
        return;
    }
    auto client = (*record)->client;
    const editor::IndentSettings indent = editor::indent_settings(view);
    // The protocol asks whether to use spaces, the editor stores whether it uses tabs, hence the
    // negation: width 4 without tabs is sent as tabSize 4, insertSpaces true.
    nlohmann::json params = {{"textDocument", lsp::text_document_identifier((*record)->uri)},
                             {"options", {{"tabSize", indent.width}, {"insertSpaces", !indent.uses_tabs}}}};
    // Noted before sending, to be compared when the reply comes.
    const uint64_t version = editor::document(view).version();
    auto reply = client->request("textDocument/formatting", std::move(params), lsp::SEARCH_REPLY_LIMIT);
    lsp::await_response(reply, [weak = WeakWindow(window), weak_view = WeakView(view), client,
                                version](lsp::ReplyOutcome outcome) {
        // The window is needed only for messages, so its absence does not stop the edits; a
        // missing view does.
        auto w = weak.lock();
        auto v = weak_view.lock();
        if (!outcome) {
            if (w) show_status_message(w.get(), outcome.error());
            return;
        }
        if (!v || editor::document(v.get()).version() != version) {
            if (w)
                show_status_message(w.get(),
                                    "The document changed while the server was formatting it; try again");
            return;
        }
        auto edits = lsp::read_text_edits(*outcome);
        // Kept as numbers, because a GtkTextIter is no longer valid once the buffer changes.
        int line = 0, offset = 0;
        if (auto cursor = editor::cursor_iter(v.get())) {
            line = gtk_text_iter_get_line(&*cursor);
            offset = gtk_text_iter_get_line_offset(&*cursor);
        }
        // Counted before the edits are moved into the call below.
        const size_t changes = edits.size();
        // A whole document's formatting goes in over a few turns of the
        // main loop; the cursor goes back and the report comes once it is in.
        editor::apply_text_edits_in_slices(
            v.get(), std::move(edits), client->capabilities().position_encoding,
            [weak, weak_view, name = client->name(), line, offset,
             changes](std::optional<editor::EditsRefused> refused) {
                // Locked afresh, since the window or view may have closed while the slices were
                // going in.
                auto w = weak.lock();
                auto v = weak_view.lock();
                // A refusal leaves the cursor alone and gives the reason in place of the count.
                if (refused) {
                    if (w) show_status_message(w.get(), format_refusal(name, *refused));
                    return;
                }
                GtkTextBuffer* buffer = v ? editor::text_buffer(v.get()) : nullptr;
                if (buffer && line < gtk_text_buffer_get_line_count(buffer)) {
                    GtkTextIter iter;
                    gtk_text_buffer_get_iter_at_line(buffer, &iter, line);
                    GtkTextIter end = iter;
                    // At an end of line already, as on an empty line, GTK's call would run on to
                    // the end of the next line; the check prevents that.
                    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
                    // An offset past the line's end is not allowed, so it is capped: a cursor at
                    // 30 on a line now 12 characters long goes to 12.
                    gtk_text_iter_set_line_offset(&iter,
                                                  std::min(offset, gtk_text_iter_get_line_offset(&end)));
                    gtk_text_buffer_place_cursor(buffer, &iter);
                }
                if (w) show_status_message(w.get(), format_report(changes));
            });
    });
}

namespace {

// Both actions are made with document_action, and the menu items refer to them by the same names
// after "win.".
void attach_window(WindowShell& shell) {
    shell.add_action(document_action("rename-symbol"),
                     [](WindowShell& s, GVariant*) { rename_symbol(s.main_window()); });
    shell.add_action(document_action("format-document"),
                     [](WindowShell& s, GVariant*) { format_document(s.main_window()); });
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Rename Symbol...", "win.rename-symbol");
    g_menu_append(section.get(), "Format Document", "win.format-document");
    add_menu_items(shell.main_window(), "Code.rename-format", G_MENU_MODEL(section.get()));
}

}  // namespace

// Only the window hook is filled in: both commands look up the current view when they run, so
// nothing has to be attached to each view.
Feature rename_format_feature() {
    return Feature{"rename-format", attach_window, nullptr, nullptr};
}

}  // namespace tessarin::ui
