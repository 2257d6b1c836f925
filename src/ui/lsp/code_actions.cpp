/*
 * Asks the document's language server for code actions, lists them in a popover at the caret and
 * carries out the row the user activates. Control runs from show_code_actions through
 * request_code_actions to show_code_action_popover once the reply is in, and from a row to
 * apply_code_action, which may have the server resolve the action before carry_out applies its
 * edit and then its command. What runs after a reply holds the window and view weakly, so closing
 * them meanwhile ends the work. The document versions taken with the request travel along to
 * carry_out, which compares them before it applies an edit.
 */
#include "ui/lsp/code_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/gobject.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/lsp/diagnostics.h"
#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "lsp/workspace_edit.h"
#include "ui/window/actions.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/lsp/workspace_edits.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using WeakWindow = base::WeakRef<MainWindow>;
using WeakView = base::WeakRef<TessarinEditorView>;

// Both ways to fail come back as text for the status bar. The check is made for the request and
// again in apply_code_action, because the server's state may differ by the time a row is
// activated.
tl::expected<std::shared_ptr<lsp::DocumentSync>, std::string> check_feature(TessarinEditorView* view) {
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(view));
    if (!lsp_service) return tl::unexpected(std::string("No language server is following this document"));
    return lsp_service->check_lsp_feature(editor::lsp_view(view).get(), lsp::LspFeature::CodeActions);
}

void status(const WeakWindow& weak, std::string_view text) {
    if (auto w = weak.lock()) show_status_message(w.get(), text);
}

GtkWidget* action_row(const lsp::CodeAction& action) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);
    GtkWidget* title = gtk_label_new(nullptr);
    // The title is shown as markup so that a preferred action can be bold. A title holding a bare
    // ampersand or angle bracket would fail to parse and leave the label empty, hence the
    // escaping; the escaped copy is ours to free.
    char* escaped = g_markup_escape_text(action.title.c_str(), -1);
    const std::string markup = action.is_preferred ? fmt::format("<b>{}</b>", escaped) : std::string(escaped);
    g_free(escaped);
    gtk_label_set_markup(GTK_LABEL(title), markup.c_str());
    gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
    gtk_widget_set_hexpand(title, TRUE);
    gtk_box_append(GTK_BOX(box), title);
    // A disabled action shows its reason where others show their kind.
    const std::string kind = action.disabled_reason ? *action.disabled_reason
                                                    : std::string(lsp::code_action_kind_label(action.kind));
    GtkWidget* label = gtk_label_new(kind.c_str());
    gtk_widget_add_css_class(label, "dim-label");
    gtk_box_append(GTK_BOX(box), label);
    GtkWidget* row = gtk_list_box_row_new();
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), box);
    // An insensitive row cannot be activated, and the search for the first row to focus passes
    // over it.
    if (action.disabled_reason) {
        gtk_widget_set_sensitive(row, FALSE);
        gtk_widget_set_tooltip_text(row, action.disabled_reason->c_str());
    }
    return row;
}

// Closing a popover only hides it. This one was attached with gtk_widget_set_parent, so it stays a
// child of the text until it is unparented by hand.
void on_code_action_popover_closed(GtkPopover* popover) {
    unparent_later(popover);
}

}  // namespace

// With a server that resolves, an action with only a command runs as it is, one with a command and
// "data" is resolved first, and one with neither edit nor command is resolved too. An action that
// has its edit is not sent back.
bool needs_resolve(const lsp::CodeAction& action, bool server_resolves) {
    const bool has_data = action.raw.is_object() && action.raw.contains("data");
    return server_resolves && !action.edit && (has_data || !action.command);
}

void show_code_actions(MainWindow* window) {
    TessarinEditorView* view = window ? current_view(window) : nullptr;
    if (view) request_code_actions(view, window);
}

void request_code_actions(TessarinEditorView* view, MainWindow* window) {
    WeakWindow weak(window);
    auto record = check_feature(view);
    if (!record) {
        status(weak, record.error());
        return;
    }
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!buffer) {
        status(weak, "No document");
        return;
    }
    auto client = (*record)->client;
    const auto encoding = client->capabilities().position_encoding;
    GtkTextIter start, end;
    // The diagnostics a fix may be for: those of the selection, or with
    // none those of the caret's whole line, as the mark in the gutter
    // stands for the line.
    GtkTextIter from_line, to_line;
    // Two ranges are kept: start and end go to the server as the request's range, from_line and
    // to_line only choose the diagnostics. With the caret at column 8 of a 20-character line and
    // no selection, the request covers 8 to 8 while diagnostics are taken from 0 to 20.
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
        from_line = start;
        to_line = end;
    } else {
        gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
        end = start;
        from_line = start;
        to_line = start;
        gtk_text_iter_set_line_offset(&from_line, 0);
        // At a line's end, gtk_text_iter_forward_to_line_end goes on to the end of the next line,
        // so without the test a caret there would also gather that line's diagnostics.
        if (!gtk_text_iter_ends_line(&to_line)) gtk_text_iter_forward_to_line_end(&to_line);
    }
    // Starts as an array so that no diagnostics are sent as an empty list and not as null. Each
    // one goes back in its raw JSON form, not rebuilt from parsed fields.
    nlohmann::json diagnostics = nlohmann::json::array();
    for (const auto& d : editor::diagnostics_in_range(view, gtk_text_iter_get_offset(&from_line),
                                                      gtk_text_iter_get_offset(&to_line)))
        diagnostics.push_back(d.raw);
    // Columns are counted in the encoding agreed with this server, so the same iterator can give
    // different numbers for different servers once a line has characters outside ASCII.
    const auto from = editor::lsp_position_of_iter(view, &start, encoding);
    const auto to = editor::lsp_position_of_iter(view, &end, encoding);
    // A trigger kind of 1 is the protocol's "invoked": the user asked for the actions.
    nlohmann::json params = {{"textDocument", lsp::text_document_identifier((*record)->uri)},
                             {"range",
                              {{"start", lsp::position_json(from.line, from.character)},
                               {"end", lsp::position_json(to.line, to.character)}}},
                             {"context", {{"diagnostics", std::move(diagnostics)}, {"triggerKind", 1}}}};
    auto reply = client->request("textDocument/codeAction", std::move(params), lsp::SEARCH_REPLY_LIMIT);
    // The versions are captured as the callback is built, before any reply can be handled, so
    // typing done while the server works or while the popover is open counts as a change.
    lsp::await_response(reply, [weak, weak_view = WeakView(view),
                                versions = open_document_versions(window)](lsp::ReplyOutcome outcome) {
        if (!outcome) {
            status(weak, outcome.error());
            return;
        }
        auto actions = lsp::code_actions_from_reply(*outcome);
        if (actions.empty()) {
            status(weak, "No quick fixes or refactorings here");
            return;
        }
        // The locks keep window and view alive while the popover is built.
        auto w = weak.lock();
        auto v = weak_view.lock();
        if (w && v && editor::text_widget(v.get()))
            show_code_action_popover(v.get(), w.get(), std::move(actions), versions);
    });
}

GtkPopover* show_code_action_popover(TessarinEditorView* view, MainWindow* window,
                                     std::vector<lsp::CodeAction> actions, DocumentVersions versions) {
    GtkSourceView* text = editor::text_widget(view);
    if (!text) return nullptr;
    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_BROWSE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), TRUE);
    for (const auto& action : actions) gtk_list_box_append(GTK_LIST_BOX(list), action_row(action));
    GtkWidget* popover = gtk_popover_new();
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    // Twelve rows go straight into the popover; a thirteenth brings the scroller. It takes its
    // width from the rows, as it does not scroll sideways, and has a minimum height because a
    // scrolled window would otherwise shrink to very few rows.
    if (actions.size() > CODE_ACTION_ROWS_UNSCROLLED) {
        GtkWidget* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 320);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
        gtk_popover_set_child(GTK_POPOVER(popover), scroller);
    } else {
        gtk_popover_set_child(GTK_POPOVER(popover), list);
    }
    // The parent comes before the placing and the popup, since the rectangle given to
    // gtk_popover_set_pointing_to is in the parent's coordinates.
    gtk_widget_set_parent(popover, GTK_WIDGET(text));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    GdkRectangle place;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(text), &cursor, &place);
    // The caret's place is in buffer coordinates, which ignore scrolling. For a caret at y 2000 in
    // text scrolled down by 1800, the popover has to point near 200.
    gtk_text_view_buffer_to_window_coords(GTK_TEXT_VIEW(text), GTK_TEXT_WINDOW_WIDGET, place.x, place.y,
                                          &place.x, &place.y);
    // The location is as wide as the character at the caret; one pixel makes the popover point at
    // the caret itself and not at that character's middle.
    place.width = 1;
    place.height = std::max(place.height, 1);
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &place);
    base::connect<void(GtkPopover*)>(popover, "closed",
                                     [](GtkPopover* p) { on_code_action_popover_closed(p); });
    // Rows were appended in the order of `actions` and are not sorted, so a row's index is its
    // action's index. The vector is moved into the handler only now that the rows have been built
    // from it.
    base::connect<void(GtkListBox*, GtkListBoxRow*)>(
        list, "row-activated",
        [actions = std::move(actions), popover = GTK_POPOVER(popover), weak = WeakWindow(window),
         weak_view = WeakView(view), versions = std::move(versions)](GtkListBox*, GtkListBoxRow* row) {
            // Popped down before the action runs, so that the focus carry_out gives back to the
            // text comes after the popover has gone.
            gtk_popover_popdown(popover);
            const int index = gtk_list_box_row_get_index(row);
            auto w = weak.lock();
            auto v = weak_view.lock();
            if (w && v && index >= 0 && size_t(index) < actions.size())
                apply_code_action(actions[size_t(index)], v.get(), w.get(), versions);
        });
    gtk_popover_popup(GTK_POPOVER(popover));
    // Selects and focuses the first enabled row for the keyboard: if row 0 is disabled and row 1
    // is not, row 1 gets it. With every row disabled the loop runs off the end and chooses none.
    for (int i = 0;; ++i) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), i);
        if (!row) break;
        if (!gtk_widget_get_sensitive(GTK_WIDGET(row))) continue;
        gtk_list_box_select_row(GTK_LIST_BOX(list), row);
        gtk_widget_grab_focus(GTK_WIDGET(row));
        break;
    }
    // A borrowed pointer: the text widget holds the popover, and closing it leads to its
    // unparenting.
    return GTK_POPOVER(popover);
}

namespace {

// The last steps once the action is known: its edit, then its command.
void carry_out(lsp::CodeAction action, const std::shared_ptr<lsp::LspClient>& client,
               TessarinEditorView* view, MainWindow* window, const DocumentVersions& versions,
               std::optional<fs::path> started_in) {
    WeakWindow weak(window);
    // Common ending for the paths below. It may run long after carry_out has returned, when a
    // command's reply arrives, so it captures weak references and copies only. An empty message
    // leaves the status bar as it is.
    auto finish = [weak, weak_view = WeakView(view), started_in](std::optional<std::string> message) {
        auto w = weak.lock();
        if (!w) return;
        // Applying the edit may have brought other files forward, so the tab the action was
        // started from is focused again. A document without a path has no tab to look up this way,
        // and only its text is focused.
        if (started_in) {
            if (TabView* tabs = tab_view_of(w.get())) focus_tab_for_path(tabs, *started_in);
        }
        if (auto v = weak_view.lock())
            if (GtkSourceView* text = editor::text_widget(v.get())) gtk_widget_grab_focus(GTK_WIDGET(text));
        if (message) show_status_message(w.get(), *message);
    };
    if (action.edit) {
        const auto plan =
            lsp::plan_workspace_edit(*action.edit, client->capabilities().position_encoding, client->root());
        // Checked before anything is applied: positions in the edit refer to the text as the
        // server knew it. Stopping here also leaves the command unrun.
        if (changed_since(window, plan, versions)) {
            finish("The document changed while the server was working; try again");
            return;
        }
        std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
        const EditOutcome outcome = apply_plan_in_window(window, plan, client->root(), lsp_service.get());
        // Failed and refused files are named in one message, and the command is not run, since it
        // may count on the edit being in place.
        if (!outcome.ok()) {
            std::string paths;
            for (const auto& list : {outcome.failed, outcome.refused})
                for (const fs::path& path : list) {
                    if (!paths.empty()) paths += ", ";
                    // File names can be arbitrary bytes, while the status bar's text must be
                    // UTF-8.
                    paths += base::make_valid_utf8(path.native());
                }
            finish(fmt::format("Could not open {}", paths));
            return;
        }
    }
    if (action.command) {
        nlohmann::json params = {{"command", action.command->command}};
        // The arguments are optional in the protocol, so the key is left out rather than sent as
        // null.
        if (!action.command->arguments.is_null()) params["arguments"] = action.command->arguments;
        auto reply = client->request("workspace/executeCommand", std::move(params), lsp::SEARCH_REPLY_LIMIT);
        // The ending waits for the reply; success adds no message, an error shows its text. The
        // return below keeps finish from running a second time.
        lsp::await_response(reply, [finish](lsp::ReplyOutcome outcome) {
            finish(outcome ? std::nullopt : std::optional<std::string>(outcome.error()));
        });
        return;
    }
    // Reached without edit or command, for instance when resolving added neither.
    if (!action.edit) {
        finish(fmt::format("{} gave nothing to do for \u201c{}\u201d", client->name(), action.title));
        return;
    }
    finish(std::nullopt);
}

}  // namespace

void apply_code_action(lsp::CodeAction action, TessarinEditorView* view, MainWindow* window,
                       DocumentVersions versions) {
    // Taken first, while the view still shows the document the user started from.
    std::optional<fs::path> started_in = editor::document(view).file_path;
    auto record = check_feature(view);
    if (!record) {
        show_status_message(window, record.error());
        return;
    }
    // Disabled rows cannot be activated, but this function can also be called without the popover.
    if (action.disabled_reason) {
        show_status_message(window, *action.disabled_reason);
        return;
    }
    auto client = (*record)->client;
    if (!needs_resolve(action, client->capabilities().code_action_resolve)) {
        carry_out(std::move(action), client, view, window, versions, started_in);
        return;
    }
    // The protocol wants the action back as the server sent it, so the raw JSON goes out. It is
    // read here, before the callback below moves the action away.
    auto reply = client->request("codeAction/resolve", action.raw, lsp::SEARCH_REPLY_LIMIT);
    lsp::await_response(
        reply, [action = std::move(action), client, weak = WeakWindow(window), weak_view = WeakView(view),
                versions, started_in](lsp::ReplyOutcome outcome) mutable {
            auto w = weak.lock();
            auto v = weak_view.lock();
            if (!w || !v) return;
            if (!outcome) {
                show_status_message(w.get(), outcome.error());
                return;
            }
            // The reply is a single action while the parser takes a list, so it is wrapped in a
            // one-element array. If nothing can be read from it, the action as first listed is
            // carried out.
            auto resolved = lsp::code_actions_from_reply(nlohmann::json::array({*outcome}));
            if (!resolved.empty()) action = std::move(resolved.front());
            carry_out(std::move(action), client, v.get(), w.get(), versions, started_in);
        });
}

namespace {

void attach_window(WindowShell& shell) {
    shell.add_action(document_action("quick-fix"),
                     [](WindowShell& s, GVariant*) { show_code_actions(s.main_window()); });
    // The menu section's own reference is dropped when this function returns; the menu it was
    // added to keeps the section alive.
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Quick Fix...", "win.quick-fix");
    add_menu_items(shell.main_window(), "Code.code-actions", G_MENU_MODEL(section.get()));
}

}  // namespace

Feature code_actions_feature() {
    return Feature{"code-actions", attach_window, nullptr, nullptr};
}

}  // namespace tessarin::ui
