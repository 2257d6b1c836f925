/*
 * Joins the editor's bookmark functions to the window, its views and its documents.
 * bookmarks_feature hands out three hooks: one adds the actions and their menu section, one
 * prepares a view's bookmark looks and gutter, and one makes a document's bookmarks outlast
 * reloads. The actions look up the current view when they run.
 */
#include "ui/editing/bookmark_commands.h"

#include "editor/editing/bookmarks.h"
#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

void toggle_bookmark(WindowShell& shell, GVariant*) {
    TessarinEditorView* view = shell.current_view();
    if (!view || !editor::text_buffer(view)) return;
    editor::toggle_bookmark_at_line(view, int32_t(editor::cursor_line_column(view).first) - 1);
}

void attach(WindowShell& shell) {
    // Moving between bookmarks is recorded into a macro like the edits are.
    shell.add_action(ActionEntry{"toggle-bookmark", nullptr, InitialState::None, "", true}, toggle_bookmark);
    // The bool given to go_to_bookmark is the direction: true for the next bookmark, false for the
    // previous one.
    shell.add_action(ActionEntry{"next-bookmark", nullptr, InitialState::None, "", true},
                     [](WindowShell& s, GVariant*) { editor::go_to_bookmark(s.current_view(), true); });
    shell.add_action(ActionEntry{"previous-bookmark", nullptr, InitialState::None, "", true},
                     [](WindowShell& s, GVariant*) { editor::go_to_bookmark(s.current_view(), false); });
    // This entry gives just a name and takes ActionEntry's defaults for the rest, unlike the three
    // above, which set the last field to true.
    shell.add_action(ActionEntry{"clear-bookmarks"},
                     [](WindowShell& s, GVariant*) { editor::clear_bookmarks(s.current_view()); });

    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Toggle Bookmark", "win.toggle-bookmark");
    g_menu_append(section.get(), "Next Bookmark", "win.next-bookmark");
    g_menu_append(section.get(), "Previous Bookmark", "win.previous-bookmark");
    g_menu_append(section.get(), "Clear Bookmarks", "win.clear-bookmarks");
    add_menu_items(shell.main_window(), "Search.bookmarks", G_MENU_MODEL(section.get()));
}

void attach_view(WindowShell&, TessarinEditorView* view) {
    editor::install_bookmark_category(view);
    editor::connect_bookmark_gutter(view);
}

void attach_document(WindowShell&, editor::Document& document) {
    // A document without a view is passed over; the local reference holds the view during the
    // call.
    if (auto view = document.view()) editor::keep_bookmarks_through_reloads(view.get());
}

}  // namespace

Feature bookmarks_feature() {
    return Feature{"bookmarks", attach, attach_view, attach_document};
}

}  // namespace tessarin::ui
