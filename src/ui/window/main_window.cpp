/*
 * Defines the main window's GObject type and the helpers that work on its parts. The bars, panels,
 * tabs and menus live in one MainWindowState, made with the window and freed in finalize; the
 * accessors lend pointers from it, null for a part that is not there. Other helpers rearrange the
 * layout, put off widget work to the main loop, and route status messages to a window.
 */
#include "ui/window/main_window.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <vector>

#include "editor/view/view_parts.h"

struct _TessarinMainWindow {
    GtkApplicationWindow parent_instance;
    // A plain pointer, because GObject allocates the instance as raw memory and runs no C++
    // constructors or destructors on it; init and finalize do the new and delete.
    tessarin::ui::MainWindowState* state;
};

G_DEFINE_FINAL_TYPE(TessarinMainWindow, tessarin_main_window, GTK_TYPE_APPLICATION_WINDOW)

static void tessarin_main_window_init(TessarinMainWindow* self) {
    self->state = new tessarin::ui::MainWindowState();
}

// GObject may run dispose more than once, so this only clears hooks, which can be repeated, and
// leaves the state in place for code that still asks for it during teardown.
static void tessarin_main_window_dispose(GObject* object) {
    auto* self = TESSARIN_MAIN_WINDOW(object);
    if (auto* state = self->state) {
        // Hooks hold the window weakly; dropping the tab view's and the
        // sidebar's leaves nothing that keeps it alive.
        if (state->tab_view) {
            tessarin::ui::set_page_switched_hook(state->tab_view, nullptr);
            tessarin::ui::set_dialog_folder_hook(state->tab_view, nullptr);
            tessarin::ui::set_saved_hook(state->tab_view, nullptr);
        }
        if (state->sidebar) {
            tessarin::ui::connect_file_activated(state->sidebar, nullptr);
            tessarin::ui::connect_root_changed(state->sidebar, nullptr);
        }
    }
    G_OBJECT_CLASS(tessarin_main_window_parent_class)->dispose(object);
}

static void tessarin_main_window_finalize(GObject* object) {
    delete TESSARIN_MAIN_WINDOW(object)->state;
    G_OBJECT_CLASS(tessarin_main_window_parent_class)->finalize(object);
}

static void tessarin_main_window_class_init(TessarinMainWindowClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tessarin_main_window_dispose;
    G_OBJECT_CLASS(klass)->finalize = tessarin_main_window_finalize;
}

namespace tessarin::ui {

// The window must not be null, and the reference is good only until the window is finalized.
MainWindowState& window_state(MainWindow* window) {
    return *window->state;
}

TabView* tab_view_of(MainWindow* window) {
    return window_state(window).tab_view.get();
}

StatusBar* status_bar_of(MainWindow* window) {
    return window_state(window).status_bar.get();
}

TessarinTerminalPanel* terminal_panel_of(MainWindow* window) {
    return window_state(window).terminal_panel.get();
}

TessarinSidebar* sidebar_of(MainWindow* window) {
    return window_state(window).sidebar.get();
}

GtkWidget* header_bar_of(MainWindow* window) {
    return window_state(window).header_bar.get();
}

GtkWidget* menu_bar_of(MainWindow* window) {
    return window_state(window).menu_bar.get();
}

GMenu* menu_model_of(MainWindow* window) {
    return window_state(window).menu_model.get();
}

GMenu* recent_files_menu_of(MainWindow* window) {
    return window_state(window).recent_files_menu.get();
}

bool is_main_window(GtkWindow* window) {
    return window && TESSARIN_IS_MAIN_WINDOW(window);
}

TessarinEditorView* current_view(MainWindow* window) {
    auto& tabs = window_state(window).tab_view;
    return tabs ? ui::current_view(tabs) : nullptr;
}

void set_sidebar_on_right(MainWindow* window, bool right) {
    MainWindowState& state = window_state(window);
    // The two toggles are switched before the early returns, so the right one shows even when
    // there is no paned or the sidebar is already in place.
    if (state.sidebar_toggles.first) gtk_widget_set_visible(state.sidebar_toggles.first, !right);
    if (state.sidebar_toggles.second) gtk_widget_set_visible(state.sidebar_toggles.second, right);
    if (!state.main_paned || !state.sidebar) return;
    GtkPaned* paned = state.main_paned;
    GtkWidget* sidebar = GTK_WIDGET(state.sidebar.get());
    GtkWidget* current = right ? gtk_paned_get_end_child(paned) : gtk_paned_get_start_child(paned);
    if (current == sidebar) return;
    int requested = 0;
    gtk_widget_get_size_request(sidebar, &requested, nullptr);
    // Before the first layout the allocated width is 0 and the requested one counts: 0 and 220
    // give 220.
    int width = std::max(gtk_widget_get_width(sidebar), requested);
    // Taking a child out drops the paned's reference to it, so both are held here until they are
    // back in.
    auto other = base::take_ref(right ? gtk_paned_get_end_child(paned) : gtk_paned_get_start_child(paned));
    auto keep_sidebar = base::take_ref(sidebar);
    // Both sides are emptied first, since a widget must leave its old place before it can be given
    // a new parent.
    gtk_paned_set_start_child(paned, nullptr);
    gtk_paned_set_end_child(paned, nullptr);
    gtk_paned_set_start_child(paned, right ? other.get() : sidebar);
    gtk_paned_set_end_child(paned, right ? sidebar : other.get());
    // Only the side without the sidebar grows and shrinks with the window; the sidebar keeps its
    // width.
    gtk_paned_set_resize_start_child(paned, right);
    gtk_paned_set_resize_end_child(paned, !right);
    gtk_paned_set_shrink_start_child(paned, FALSE);
    gtk_paned_set_shrink_end_child(paned, FALSE);
    int paned_width = gtk_widget_get_width(GTK_WIDGET(paned));
    // The position is the width of the start child. In a paned 1200 wide, a sidebar of 260 gives
    // 940 on the right and 260 on the left. Before the first layout there is no width to count
    // from, and the position is left alone.
    if (paned_width > 0) gtk_paned_set_position(paned, right ? paned_width - width : width);
}

// The header bar is shown by making it the window's titlebar and hidden by taking it away; the
// state's reference keeps it alive in between.
void set_header_bar_visible(MainWindow* window, bool visible) {
    MainWindowState& state = window_state(window);
    if (!state.header_bar) return;
    GtkWindow* gwindow = GTK_WINDOW(window);
    bool has = gtk_window_get_titlebar(gwindow) != nullptr;
    if (has == visible) return;
    GtkWidget* titlebar = visible ? state.header_bar.get() : nullptr;
    // A window not yet realized can take the titlebar directly. One on screen is hidden and
    // unrealized first, then presented again, so its surface is rebuilt with the new decoration.
    if (!gtk_widget_get_realized(GTK_WIDGET(window))) {
        gtk_window_set_titlebar(gwindow, titlebar);
        return;
    }
    // Read before unrealizing, which discards the surface that knows it.
    bool maximized = gtk_window_is_maximized(gwindow);
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    gtk_widget_unrealize(GTK_WIDGET(window));
    gtk_window_set_titlebar(gwindow, titlebar);
    if (maximized) gtk_window_maximize(gwindow);
    gtk_window_present(gwindow);
}

void hide_completions(MainWindow* window) {
    auto& tabs = window_state(window).tab_view;
    if (!tabs) return;
    for (auto& view : views(tabs)) {
        GtkSourceView* text = editor::text_widget(view.get());
        if (!text) continue;
        // Hiding a completion that is not shown does nothing.
        gtk_source_completion_hide(gtk_source_view_get_completion(text));
    }
}

// Creates the provider on the first call and registers it for the widget's whole display, not just
// that widget. Later calls with the same slot return the same provider, so styles are replaced
// instead of piling up. The slot keeps the reference; the caller must not release the result.
GtkCssProvider* install_css_provider(base::Ref<GtkCssProvider>& slot, GtkWidget* widget) {
    if (!slot) {
        slot = base::adopt_ref(gtk_css_provider_new());
        gtk_style_context_add_provider_for_display(gtk_widget_get_display(widget),
                                                   GTK_STYLE_PROVIDER(slot.get()),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    return slot.get();
}

// The position is measured when the queued call runs, so a child added just now can be laid out
// first. `ancestor` should be the scrolled content, as its coordinates are used as scroll values.
void scroll_into_view_later(GtkWidget* child, GtkWidget* ancestor, GtkScrolledWindow* scroller) {
    base::WeakRef<GtkWidget> weak_child(child), weak_ancestor(ancestor);
    base::WeakRef<GtkScrolledWindow> weak_scroller(scroller);
    base::queue_on_main(
        [weak_child, weak_ancestor, weak_scroller] {
            auto c = weak_child.lock();
            auto a = weak_ancestor.lock();
            auto s = weak_scroller.lock();
            if (!c || !a || !s) return;
            graphene_rect_t bounds;
            if (!gtk_widget_compute_bounds(c.get(), a.get(), &bounds)) return;
            GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(s.get());
            // Puts the child's top a third of a page below the upper edge: at y 900 with a page of
            // 600, the value is 700. At y 100 it would be -100, which the adjustment clamps to its
            // lower end.
            gtk_adjustment_set_value(adjustment,
                                     bounds.origin.y - gtk_adjustment_get_page_size(adjustment) / 3);
        },
        200);
}

// For a popover that can't be taken apart while its own signal is still being handled. The
// callback's reference keeps it alive until then, and the parent is checked again because someone
// else may have unparented it meanwhile.
void unparent_later(GtkPopover* popover) {
    auto keep = base::take_ref(popover);
    base::queue_on_main(
        [keep] {
            if (gtk_widget_get_parent(GTK_WIDGET(keep.get()))) gtk_widget_unparent(GTK_WIDGET(keep.get()));
        },
        200);
}

void show_status_message(MainWindow* window, std::string_view text) {
    if (!window) return;
    // Without a status bar the message is dropped.
    if (auto& bar = window_state(window).status_bar) ui::show_status_message(bar.get(), text);
}

void post_status_message(GtkApplication* app, std::string_view text) {
    if (!app) return;
    // The application lists its windows most recently focused first.
    for (GList* it = gtk_application_get_windows(app); it; it = it->next) {
        // Dialogs and other windows are passed over; one main window gets the message, not all of
        // them.
        if (is_main_window(GTK_WINDOW(it->data))) {
            show_status_message(TESSARIN_MAIN_WINDOW(it->data), text);
            return;
        }
    }
}

void close_all_windows(GtkApplication* app) {
    // Closing a window can change the application's list, so the windows are collected first, with
    // references that keep each valid until its turn. A close-request handler may still refuse, so
    // some can remain open afterwards.
    std::vector<base::Ref<GtkWindow>> windows;
    for (GList* it = gtk_application_get_windows(app); it; it = it->next)
        windows.push_back(base::take_ref(GTK_WINDOW(it->data)));
    for (auto& window : windows) gtk_window_close(window.get());
}

}  // namespace tessarin::ui
