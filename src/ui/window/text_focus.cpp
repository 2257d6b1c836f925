#include "ui/window/text_focus.h"

#include <gtk/gtk.h>

#include <utility>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/widget.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

struct FocusWatch {
    // A check is waiting for the main loop.
    bool pending = false;
    // The keyboard is in the bottom panel.
    bool in_panel = false;
    // It left the panel since the last check: when the panel is hidden by
    // then, its hiding moved it (to the pane that held the panel).
    bool left_panel = false;
};

const base::ObjectSlot<FocusWatch> FOCUS_WATCH{"tessarin-text-focus"};

bool within(GtkWidget* widget, GtkWidget* ancestor) {
    return widget && ancestor && (widget == ancestor || gtk_widget_is_ancestor(widget, ancestor));
}

// An open popover (a menu) inside `widget`, or null.
GtkPopover* open_popover(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget) && gtk_widget_get_visible(widget)) return GTK_POPOVER(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkPopover* open = open_popover(child)) return open;
    return nullptr;
}

// The notebook whose tab strip holds `focus`: inside the notebook but in
// none of its pages.
GtkNotebook* strip_holding(TabView* tabs, GtkWidget* focus) {
    for (GtkNotebook* notebook : {first_notebook(tabs), second_notebook(tabs)}) {
        if (!notebook || !within(focus, GTK_WIDGET(notebook))) continue;
        for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i)
            if (within(focus, gtk_notebook_get_nth_page(notebook, i))) return nullptr;
        return notebook;
    }
    return nullptr;
}

void check_later(const base::WeakRef<TessarinMainWindow>& weak);

GtkWidget* text_of(TessarinEditorView* view) {
    GtkSourceView* text = view ? editor::text_widget(view) : nullptr;
    return text && gtk_widget_get_mapped(GTK_WIDGET(text)) ? GTK_WIDGET(text) : nullptr;
}

// The menu bar stands in the box that holds the window's parts.
GtkWidget* menu_bar_of(TessarinMainWindow* window) {
    GtkWidget* box = gtk_window_get_child(GTK_WINDOW(window));
    for (GtkWidget* child = box ? gtk_widget_get_first_child(box) : nullptr; child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER_MENU_BAR(child)) return child;
    return nullptr;
}

// A menu closing leaves the focus on its item, hidden, and the window sees
// no focus change: the menu's closing is the moment to look again.
void check_when_closed(TessarinMainWindow* window, GtkPopover* menu) {
    if (g_object_get_data(G_OBJECT(menu), "tessarin-text-focus-hook")) return;
    g_object_set_data(G_OBJECT(menu), "tessarin-text-focus-hook", GINT_TO_POINTER(1));
    base::connect<void(GtkWidget*)>(
        menu, "hide", [weak = base::WeakRef<TessarinMainWindow>(window)](GtkWidget*) { check_later(weak); });
}

// The text the keyboard should go to instead of `focus`, or null when the
// focus is where it may stay.
GtkWidget* text_instead_of(TessarinMainWindow* window, GtkWidget* focus) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return nullptr;
    TessarinEditorView* view = nullptr;
    if (GtkNotebook* notebook = strip_holding(tabs, focus)) {
        const int current = gtk_notebook_get_current_page(notebook);
        GtkWidget* page = current >= 0 ? gtk_notebook_get_nth_page(notebook, current) : nullptr;
        view = page && editor::is_editor_view(page) ? reinterpret_cast<TessarinEditorView*>(page) : nullptr;
    } else if (!focus) {
        // The focused page closed, say: the keyboard went nowhere.
        view = window_shell(window).active_view();
    } else {
        bool in_chrome = false;
        for (GtkWidget* bar : {menu_bar_of(window), gtk_window_get_titlebar(GTK_WINDOW(window))}) {
            if (!within(focus, bar)) continue;
            // A menu of the bar is open: the keyboard walks it.
            if (GtkPopover* menu = open_popover(bar)) {
                check_when_closed(window, menu);
                return nullptr;
            }
            in_chrome = true;
        }
        if (!in_chrome) return nullptr;
        view = window_shell(window).active_view();
    }
    return text_of(view);
}

GtkWidget* panel_of(TessarinMainWindow* window) {
    TessarinTerminalPanel* panel = terminal_panel_of(window);
    return panel ? GTK_WIDGET(panel) : nullptr;
}

void check_focus(const base::WeakRef<TessarinMainWindow>& weak) {
    auto window = weak.lock();
    if (!window) return;
    FocusWatch& watch = FOCUS_WATCH.get(window.get());
    watch.pending = false;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.get()));
    const bool left_panel = std::exchange(watch.left_panel, false);
    GtkWidget* text = text_instead_of(window.get(), focus);
    // The panel was closed under the keyboard (its close button, the
    // toggle): the user goes back to the document, not to the pane the
    // toolkit parked the keyboard on.
    GtkWidget* panel = panel_of(window.get());
    if (!text && left_panel && panel && !gtk_widget_get_visible(panel))
        text = text_of(window_shell(window.get()).active_view());
    if (text) gtk_widget_grab_focus(text);
}

// Called as the focus moves, before the toolkit finishes hiding whatever
// moved it.
void note_focus(TessarinMainWindow* window) {
    FocusWatch& watch = FOCUS_WATCH.get(window);
    const bool in_panel = within(gtk_root_get_focus(GTK_ROOT(window)), panel_of(window));
    if (watch.in_panel && !in_panel) watch.left_panel = true;
    watch.in_panel = in_panel;
}

// Looks once the main loop has finished the event that moved the focus (a
// notebook grabs it after switching pages on a click).
void check_later(const base::WeakRef<TessarinMainWindow>& weak) {
    auto window = weak.lock();
    if (!window) return;
    FocusWatch& watch = FOCUS_WATCH.get(window.get());
    if (watch.pending) return;
    watch.pending = true;
    base::post_to_main([weak] { check_focus(weak); });
}

}  // namespace

void keep_keyboard_in_text(TessarinMainWindow* window) {
    base::connect<void(GObject*, GParamSpec*)>(
        window, "notify::focus-widget",
        [weak = base::WeakRef<TessarinMainWindow>(window)](GObject*, GParamSpec*) {
            if (auto w = weak.lock()) note_focus(w.get());
            check_later(weak);
        });
}

}  // namespace tessarin::ui
