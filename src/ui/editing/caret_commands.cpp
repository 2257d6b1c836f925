/*
 * Puts the multiple-cursor commands on a window: the table declares the actions, on_current adapts
 * an editor function to a window handler, and attach_caret_commands binds the two by name and
 * builds the submenu. The view is looked up at the time of the command, so a handler follows the
 * current document.
 */
#include "ui/editing/caret_commands.h"

#include "editor/view/caret_view.h"
#include "editor/view/cursors.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

// Runs `command` on the current view when it has a caret view.
template <void (*command)(TessarinEditorView*)>
void on_current(MainWindow* window) {
    // The command is a template argument, so each use such as on_current<add_above> is a plain
    // function taking a window and carries no state. A command must therefore have exactly the
    // signature void(TessarinEditorView*); one that needs further arguments gets a small wrapper.
    TessarinEditorView* view = current_view(window);
    if (view && editor::caret_view(view)) command(view);
}

// Fixes the direction argument, false for above and true for below, so that the call fits
// on_current.
void add_above(TessarinEditorView* view) {
    editor::add_caret_vertically(view, false);
}
void add_below(TessarinEditorView* view) {
    editor::add_caret_vertically(view, true);
}

// Recorded: the typing a macro records after them goes to every caret they
// made, so a playback must make the carets again.
const ActionEntry CURSOR_ACTIONS[] = {
    recorded_action("add-cursor-above"),           recorded_action("add-cursor-below"),
    recorded_action("add-next-occurrence"),        recorded_action("select-all-occurrences"),
    recorded_action("split-selection-into-lines"), recorded_action("single-cursor"),
};

}  // namespace

void attach_caret_commands(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    // A name has to be spelled the same in the table, in its bind_action call and, after "win.",
    // in the menu below; a new command needs an entry in all three.
    add_action_entries(window, CURSOR_ACTIONS);
    bind_action(window, "add-cursor-above", on_current<add_above>);
    bind_action(window, "add-cursor-below", on_current<add_below>);
    bind_action(window, "add-next-occurrence", on_current<editor::add_next_occurrence>);
    bind_action(window, "select-all-occurrences", on_current<editor::select_all_occurrences>);
    bind_action(window, "split-selection-into-lines", on_current<editor::split_selection_into_lines>);
    bind_action(window, "single-cursor", on_current<editor::clear_extra_carets>);

    // Three sections without labels, so the menu sets them apart without headings. The parent menu
    // keeps its own references to them, and the local ones can go when this function returns.
    auto cursors = base::adopt_ref(g_menu_new());
    auto adding = new_menu(
        {{"Add Cursor Above", "win.add-cursor-above"}, {"Add Cursor Below", "win.add-cursor-below"}});
    auto selecting = new_menu({{"Add Next Occurrence", "win.add-next-occurrence"},
                               {"Select All Occurrences", "win.select-all-occurrences"},
                               {"Split Selection into Lines", "win.split-selection-into-lines"}});
    auto single = new_menu({{"Single Cursor", "win.single-cursor"}});
    for (auto* section : {adding.get(), selecting.get(), single.get()})
        g_menu_append_section(cursors.get(), nullptr, G_MENU_MODEL(section));
    // add_menu_items is given a whole menu, so the submenu is wrapped in a menu with this single
    // entry.
    auto item = base::adopt_ref(g_menu_new());
    g_menu_append_submenu(item.get(), "Multiple Cursors", G_MENU_MODEL(cursors.get()));
    add_menu_items(window, "Edit.cursors", G_MENU_MODEL(item.get()));
}

}  // namespace tessarin::ui
