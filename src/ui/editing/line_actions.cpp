/*
 * Connects the line, indentation and folding commands of a window to editor functions, and adds
 * their menu items. Both attach functions follow the same path: register a table of action
 * entries, bind a handler to each name, then add menu items that refer to the names with a "win."
 * prefix. A name is therefore repeated in the table, the binding and the menu, and must be changed
 * in all three. Handlers look up the current view when they run, so they follow the user from
 * document to document.
 */
#include "ui/editing/line_actions.h"

#include <string>

#include "editor/editing/folding.h"
#include "editor/editing/line_commands.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/documents/watch.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

// Gives an empty view for a null value or one of another type. Otherwise the result points into
// the variant and is valid only as long as the variant is.
std::string_view string_value(GVariant* value) {
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(value, nullptr);
}

// The two Indentation actions keep no state of their own: it follows the
// document's indentation once the choice is made (or refused).
void on_indent_style(MainWindow* window, GSimpleAction*, GVariant* value) {
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    // Any value other than "tabs" selects spaces, including the empty one string_value gives for a
    // wrong type.
    editor::set_own_indent_style(view, string_value(value) == "tabs");
    sync_document_action_states(window, view);
}

void on_indent_width(MainWindow* window, GSimpleAction*, GVariant* value) {
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    // A width that does not parse leaves the document's setting alone, but the sync below still
    // runs, so the menu goes back to showing the width in effect.
    if (auto width = editor::parse_indent_width(string_value(value)))
        editor::set_own_indent_width(view, *width);
    sync_document_action_states(window, view);
}

// The radio entries carry their starting state as strings. These must equal one of the targets
// used in the menu below ("spaces", and "4" among the widths) for an item to show as chosen.
const ActionEntry LINE_ACTIONS[] = {
    recorded_action("duplicate-line"), recorded_action("delete-line"),
    recorded_action("move-line-up"),   recorded_action("move-line-down"),
    recorded_action("toggle-comment"), recorded_action("indent"),
    recorded_action("unindent"),       radio_action("indent-style", "spaces"),
    radio_action("indent-width", "4"),
};

}  // namespace

void attach_line_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, LINE_ACTIONS);
    using editor::LineDirection;
    // The handlers capture nothing and receive the window as an argument, so they hold no pointer
    // to a view that may be closed later.
    bind_action(window, "move-line-up",
                [](MainWindow* w) { editor::move_line(current_view(w), LineDirection::Up); });
    bind_action(window, "move-line-down",
                [](MainWindow* w) { editor::move_line(current_view(w), LineDirection::Down); });
    bind_action(window, "duplicate-line", [](MainWindow* w) { editor::duplicate_line(current_view(w)); });
    bind_action(window, "delete-line", [](MainWindow* w) { editor::delete_line(current_view(w)); });
    bind_action(window, "toggle-comment", [](MainWindow* w) { editor::toggle_comment(current_view(w)); });
    bind_action(window, "indent", [](MainWindow* w) { editor::indent_lines(current_view(w)); });
    bind_action(window, "unindent", [](MainWindow* w) { editor::unindent_lines(current_view(w)); });
    // These two are bound to a state change instead of an activation: the chosen item's target
    // arrives as the requested state.
    bind_state_change(window, "indent-style", on_indent_style);
    bind_state_change(window, "indent-width", on_indent_width);

    add_menu_items(window, "Edit.lines",
                   {{"Duplicate Line", "win.duplicate-line"},
                    {"Delete Line", "win.delete-line"},
                    {"Move Line Up", "win.move-line-up"},
                    {"Move Line Down", "win.move-line-down"}});
    add_menu_items(
        window, "Edit.indenting",
        {{"Toggle Comment", "win.toggle-comment"}, {"Indent", "win.indent"}, {"Unindent", "win.unindent"}});
    // Document ▸ Indentation: the style, then the widths, as radio items.
    auto style = base::adopt_ref(g_menu_new());
    append_targeted_item(style.get(), "Indent with Spaces", "win.indent-style", "spaces");
    append_targeted_item(style.get(), "Indent with Tabs", "win.indent-style", "tabs");
    auto widths = base::adopt_ref(g_menu_new());
    // The same string is the label's number and the action's target: "8" gives "Width: 8" and
    // requests the state "8", which on_indent_width then parses.
    for (const char* width : {"2", "3", "4", "8"})
        append_targeted_item(widths.get(), std::string("Width: ") + width, "win.indent-width", width);
    auto indentation = base::adopt_ref(g_menu_new());
    // Sections without a label keep style and width visually apart, and each is its own radio
    // group because its items target a different action.
    g_menu_append_section(indentation.get(), nullptr, G_MENU_MODEL(style.get()));
    g_menu_append_section(indentation.get(), nullptr, G_MENU_MODEL(widths.get()));
    // An outer menu with one submenu entry, needed because add_menu_items is given a whole menu
    // model here.
    auto item = base::adopt_ref(g_menu_new());
    g_menu_append_submenu(item.get(), "Indentation", G_MENU_MODEL(indentation.get()));
    add_menu_items(window, "Document.indentation", G_MENU_MODEL(item.get()));
}

namespace {

const ActionEntry FOLDING_ACTIONS[] = {
    recorded_action("fold-current"),
    recorded_action("unfold-all"),
};

}  // namespace

// Kept separate from attach_line_actions with its own table, so the two can be attached
// independently.
void attach_folding_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, FOLDING_ACTIONS);
    bind_action(window, "fold-current", [](MainWindow* w) { editor::fold_current(current_view(w)); });
    bind_action(window, "unfold-all", [](MainWindow* w) { editor::unfold_all(current_view(w)); });
    add_menu_items(window, "View.folding",
                   {{"Fold Current Block", "win.fold-current"}, {"Unfold All", "win.unfold-all"}});
}

}  // namespace tessarin::ui
