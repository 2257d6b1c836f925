/*
 * Connects the text commands to the window: one table and one attach function for the transforms,
 * another pair for the dialogs. A transform action runs a small handler that fetches the window's
 * current view and passes a text-to-text function to the editor, either for the selection or for a
 * line range. Commands that need a width read it at the time of use and capture it in the
 * function. The Text menu is built by attach_text_actions but also names dialog actions, so those
 * entries need attach_text_dialog_actions as well.
 */
#include "ui/editing/text_actions.h"

#include <gtksourceview/gtksource.h>

#include "config/settings.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/transforms.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/editing/columns_dialog.h"
#include "ui/editing/filter_dialog.h"
#include "ui/window/main_window.h"
#include "ui/editing/prefix_suffix_dialog.h"
#include "ui/editing/process_lines_dialog.h"
#include "ui/editing/sort_dialog.h"
#include "ui/editing/text_factory_dialog.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

using Transform = std::string (*)(std::string_view);

// The tab width of the view's text widget, which settings, EditorConfig and
// the document's own indentation gave it.
uint32_t tab_width(TessarinEditorView* view) {
    // A view that yields no text widget falls back to a width of 4, so entab and detab still get a
    // usable, non-zero number.
    GtkSourceView* text = editor::text_widget(view);
    return text ? gtk_source_view_get_tab_width(text) : 4;
}

// The transform is a template argument, not a captured value, so each instance is an ordinary
// function that takes only the window and can be passed to bind_action directly.
// on_selection<editor::upper_case>, for example, fetches the current view and hands upper_case to
// apply_transform. Only functions that fit Transform, one string_view in and one string out, can
// be used here.
template <Transform transform>
void on_selection(MainWindow* window) {
    editor::apply_transform(current_view(window), transform);
}

// The counterpart of on_selection for commands whose result depends on whole lines: sorting or
// numbering half a line would make no sense, so these go through apply_line_transform.
template <Transform transform>
void on_lines(MainWindow* window) {
    editor::apply_line_transform(current_view(window), transform);
}

// sort_lines takes three flags after the text and so does not fit Transform. This wrapper and the
// next fix them, in the order descending, case-insensitive, remove duplicates; only the first flag
// differs between the two.
std::string sort_ascending(std::string_view text) {
    return editor::sort_lines(text, false, false, false);
}

std::string sort_descending(std::string_view text) {
    return editor::sort_lines(text, true, false, false);
}

void hard_wrap(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    // Without a current view the handler leaves before the settings file is read.
    if (!view) return;
    // The settings file is read anew at each use; the margin the view shows
    // (which EditorConfig may move) is not the width.
    const uint32_t width = config::load_settings().right_margin_position;
    editor::apply_line_transform(view,
                                 [width](std::string_view text) { return editor::hard_wrap(text, width); });
}

// Needs a run-time width, so it cannot be an on_lines instance; the lambda carries the width
// instead. The editor:: prefix in the lambda matters, because this function has the same name as
// the transform it calls.
void entab(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    const uint32_t width = tab_width(view);
    editor::apply_line_transform(view, [width](std::string_view text) { return editor::entab(text, width); });
}

void detab(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    // The width comes from the same tab_width as in entab, so the two commands agree on the size
    // of a tab in a given view.
    const uint32_t width = tab_width(view);
    editor::apply_line_transform(view, [width](std::string_view text) { return editor::detab(text, width); });
}

// The names here carry no "win." prefix, while the menu entries do: "text-sort" here is
// "win.text-sort" in add_text_menu. A new transform needs the same name in this table, in a
// bind_action call in attach_text_actions and, to be reachable from the menu, in add_text_menu.
const ActionEntry TEXT_ACTIONS[] = {
    recorded_action("text-uppercase"),
    recorded_action("text-lowercase"),
    recorded_action("text-title-case"),
    recorded_action("text-toggle-case"),
    recorded_action("text-sort"),
    recorded_action("text-sort-desc"),
    recorded_action("text-dedup"),
    recorded_action("text-reverse"),
    recorded_action("text-add-line-numbers"),
    recorded_action("text-remove-line-numbers"),
    recorded_action("text-hard-wrap"),
    recorded_action("text-remove-line-breaks"),
    recorded_action("text-trim-trailing"),
    recorded_action("text-entab"),
    recorded_action("text-detab"),
    recorded_action("text-zap-gremlins"),
    recorded_action("text-straighten-quotes"),
    recorded_action("text-educate-quotes"),
};

}  // namespace

namespace {

// The Text menu, which holds the commands of both this module's tables: the
// transforms and, among them, the dialogs that ask first.
void add_text_menu(MainWindow* window) {
    // g_menu_append_submenu takes its own reference to the items, so the temporary menus passed in
    // below may be released as soon as each call ends.
    auto add_submenu = [](GMenu* menu, const char* label, const base::Ref<GMenu>& items) {
        g_menu_append_submenu(menu, label, G_MENU_MODEL(items.get()));
    };
    auto menu = base::adopt_ref(g_menu_new());
    add_submenu(menu.get(), "Change Case",
                new_menu({{"UPPERCASE", "win.text-uppercase"},
                          {"lowercase", "win.text-lowercase"},
                          {"Title Case", "win.text-title-case"},
                          {"Toggle Case", "win.text-toggle-case"}}));
    add_submenu(menu.get(), "Lines",
                new_menu({{"Sort Lines", "win.text-sort"},
                          {"Sort Lines (Descending)", "win.text-sort-desc"},
                          {"Sort Lines...", "win.text-sort-dialog"},
                          {"Process Lines...", "win.text-process-lines"},
                          {"Remove Duplicate Lines", "win.text-dedup"},
                          {"Reverse Lines", "win.text-reverse"},
                          {"Add Line Numbers", "win.text-add-line-numbers"},
                          {"Remove Line Numbers", "win.text-remove-line-numbers"},
                          {"Prefix/Suffix Lines...", "win.text-prefix-suffix"}}));
    add_submenu(menu.get(), "Whitespace",
                new_menu({{"Hard Wrap", "win.text-hard-wrap"},
                          {"Remove Line Breaks", "win.text-remove-line-breaks"},
                          {"Trim Trailing Whitespace", "win.text-trim-trailing"},
                          {"Entab (Spaces to Tabs)", "win.text-entab"},
                          {"Detab (Tabs to Spaces)", "win.text-detab"},
                          {"Zap Gremlins (Invisible Characters)", "win.text-zap-gremlins"}}));
    add_submenu(menu.get(), "Quotes",
                new_menu({{"Straighten Quotes", "win.text-straighten-quotes"},
                          {"Educate Quotes", "win.text-educate-quotes"}}));
    // The two dialogs that belong to no submenu form a section without a title, which GTK sets
    // apart from the submenus above it.
    auto dialogs = new_menu({{"Columns...", "win.text-columns"}, {"Text Factory...", "win.text-factory"}});
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(dialogs.get()));
    add_menu_items(window, "Text.editing", G_MENU_MODEL(menu.get()));
}

}  // namespace

void attach_text_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    // The table is registered first, then each of its names gets a handler. Names are matched as
    // plain strings, so the compiler does not catch a misspelt one.
    add_action_entries(window, TEXT_ACTIONS);
    bind_action(window, "text-uppercase", on_selection<editor::upper_case>);
    bind_action(window, "text-lowercase", on_selection<editor::lower_case>);
    bind_action(window, "text-title-case", on_selection<editor::title_case>);
    bind_action(window, "text-toggle-case", on_selection<editor::toggle_case>);
    bind_action(window, "text-sort", on_lines<sort_ascending>);
    bind_action(window, "text-sort-desc", on_lines<sort_descending>);
    bind_action(window, "text-dedup", on_lines<editor::dedup_lines>);
    bind_action(window, "text-reverse", on_lines<editor::reverse_lines>);
    bind_action(window, "text-add-line-numbers", on_lines<editor::add_line_numbers>);
    bind_action(window, "text-remove-line-numbers", on_lines<editor::remove_line_numbers>);
    bind_action(window, "text-hard-wrap", hard_wrap);
    bind_action(window, "text-remove-line-breaks", on_lines<editor::remove_line_breaks>);
    bind_action(window, "text-trim-trailing", on_lines<editor::trim_trailing>);
    bind_action(window, "text-entab", entab);
    bind_action(window, "text-detab", detab);
    // Zap Gremlins takes the view itself instead of a text function, so neither template fits and
    // a lambda passes the current view on.
    bind_action(window, "text-zap-gremlins",
                [](MainWindow* w) { editor::zap_gremlins_in_view(current_view(w)); });
    bind_action(window, "text-straighten-quotes", on_selection<editor::straighten_quotes>);
    bind_action(window, "text-educate-quotes", on_selection<editor::educate_quotes>);
    add_text_menu(window);
}

namespace {

// These actions open a dialog and are declared with plain_action, unlike the transforms above,
// which use recorded_action. "apply-filter" sits in this table too, though its entry goes to the
// Tools menu and not the Text menu.
const ActionEntry TEXT_DIALOG_ACTIONS[] = {
    plain_action("text-prefix-suffix"), plain_action("text-sort-dialog"), plain_action("text-process-lines"),
    plain_action("text-columns"),       plain_action("text-factory"),     plain_action("apply-filter"),
};

}  // namespace

void attach_text_dialog_actions(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_action_entries(window, TEXT_DIALOG_ACTIONS);
    // The lambda drops the returned SortDialog: the widgets belong to GTK and the click handler
    // has its own copy of the pointers.
    bind_action(window, "text-sort-dialog", [](MainWindow* w) { show_sort_dialog(w); });
    bind_action(window, "text-process-lines", [](MainWindow* w) { show_process_lines_dialog(w); });
    bind_action(window, "text-columns", [](MainWindow* w) { show_columns_dialog(w); });
    bind_action(window, "text-prefix-suffix", [](MainWindow* w) { show_prefix_suffix_dialog(w); });
    bind_action(window, "text-factory", [](MainWindow* w) { show_text_factory_dialog(w); });
    bind_action(window, "apply-filter", [](MainWindow* w) { show_filter_dialog(w); });
    add_menu_items(window, "Tools.filter", {{"Apply Filter...", "win.apply-filter"}});
}

}  // namespace tessarin::ui
