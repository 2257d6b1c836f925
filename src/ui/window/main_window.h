#pragma once
// The main window: header bar, menu bar, the chrome its features add (such
// as the update banner), sidebar, the tab view with the document bars above
// it, the bottom panel and the status bar. Every
// subsystem reaches the current document and the window's panels through it.

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "ui/window/sidebar.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"

G_BEGIN_DECLS
#define TESSARIN_TYPE_MAIN_WINDOW (tessarin_main_window_get_type())
G_DECLARE_FINAL_TYPE(TessarinMainWindow, tessarin_main_window, TESSARIN, MAIN_WINDOW, GtkApplicationWindow)
G_END_DECLS

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

using MainWindow = TessarinMainWindow;

// What the window itself uses (main thread only): its widgets and menus. A
// feature keeps its own per-window state in its module, on the window
// (base::ObjectSlot). Widget fields hold a strong reference (sunk, so a
// widget never put in the window is freed too) and are empty until set; the
// window's finalisation releases them.
struct MainWindowState {
    // The editor view that last became the current page of either notebook.
    base::WeakRef<TessarinEditorView> active_view;
    base::Ref<TessarinSidebar> sidebar;
    base::Ref<TabView> tab_view;
    base::Ref<TessarinTerminalPanel> terminal_panel;
    base::Ref<StatusBar> status_bar;
    base::Ref<GtkPaned> main_paned;
    base::Ref<GtkWidget> header_bar;
    // (left, right) sidebar toggles of the header bar.
    std::pair<base::Ref<GtkWidget>, base::Ref<GtkWidget>> sidebar_toggles;
    base::Ref<GMenu> menu_model;
    base::Ref<GMenu> main_menu;
    base::Ref<GMenu> recent_files_menu;
    base::Ref<GtkWidget> menu_bar;
};

MainWindowState& window_state(MainWindow* window);
// The window's widgets that commands work in; null until the window is built.
TabView* tab_view_of(MainWindow* window);
StatusBar* status_bar_of(MainWindow* window);
TessarinTerminalPanel* terminal_panel_of(MainWindow* window);
TessarinSidebar* sidebar_of(MainWindow* window);
// The header bar (the titlebar, or kept aside while Preferences hides it)
// and the menu bar; null until the window is built.
GtkWidget* header_bar_of(MainWindow* window);
GtkWidget* menu_bar_of(MainWindow* window);
// The menu bar's model (ui/window/menus.h builds it); null until then.
GMenu* menu_model_of(MainWindow* window);
// Its "Open Recent" submenu, which the window's recent files fill.
GMenu* recent_files_menu_of(MainWindow* window);
bool is_main_window(GtkWindow* window);

// The first notebook's current editor view; null without a tab view.
TessarinEditorView* current_view(MainWindow* window);

// Puts the sidebar at the right or left edge, keeping its width, and shows
// the header-bar toggle of that side.
void set_sidebar_on_right(MainWindow* window, bool right);
// Makes the header bar the titlebar or takes it away.
void set_header_bar_visible(MainWindow* window, bool visible);
// Hides the completion popup of every open view.
void hide_completions(MainWindow* window);

// A once-only CSS provider slot: creates the provider for the widget's display
// at application priority when the slot is empty, then returns it.
GtkCssProvider* install_css_provider(base::Ref<GtkCssProvider>& slot, GtkWidget* widget);
// Once GTK is idle, scrolls so the child sits a third of a page below the top.
void scroll_into_view_later(GtkWidget* child, GtkWidget* ancestor, GtkScrolledWindow* scroller);
// Once GTK is idle, unparents the popover.
void unparent_later(GtkPopover* popover);

// Shows a transient message in the window's status bar.
void show_status_message(MainWindow* window, std::string_view text);
// For code with no window at hand: shows a message in the application's
// most recently focused main window, if it has one.
void post_status_message(GtkApplication* app, std::string_view text);

// `app.quit`: closes every window, most recently focused first; each window's
// own close handling may keep it open.
void close_all_windows(GtkApplication* app);
// Gives every command its effective accelerators; see ui/window/actions.h.
void apply_shortcuts(GtkApplication* app);

}  // namespace tessarin::ui
