#pragma once
// The menu bar model, the header bar's main menu and sidebar toggles, and the
// way a command is named to the user together with its current shortcut.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Builds the menu bar model: the menus of the installed commands in their
// order, with the kept submenus stored in the window (`recent_files_menu` in
// its state, "Open Recent Project" behind the accessor below). Also stores
// the root as the window's `menu_model`. Returns a new reference to the
// root, for gtk_popover_menu_bar_new_from_model.
GMenu* build_menu_model(TessarinMainWindow* window);

// The header bar's main menu: four unlabelled sections. A new reference.
GMenu* build_main_menu();

// The submenu "Open Recent Project", kept so its owner can refill it; null
// before build_menu_model ran for the window.
GMenu* recent_projects_menu(TessarinMainWindow* window);

// The window's menu-bar menu labelled `label` ("Build"), put into the bar at
// its place in the menu order when it is not there yet; null for a label
// outside that order or a window without a menu bar model.
GMenu* menu_bar_menu(TessarinMainWindow* window, std::string_view label);

// The Document menu's submenus, each a new reference: "Encoding" has one
// radio item per row of the encodings table, "Reopen with Encoding" the same
// rows but UTF-8 with a byte-order mark.
GMenu* encoding_menu();
GMenu* reopen_with_encoding_menu();

// "{text} ({label of the action's first accelerator})", or the text alone when
// there is no application, no accelerator or it does not parse. Reads the
// accelerators installed now, so callers compute it when they show it.
// The first form asks the default application.
std::string tooltip_with_shortcut(std::string_view text, std::string_view action);
// The same, asking the application of the widget's window first.
std::string tooltip_with_shortcut(GtkWidget* widget, std::string_view text, std::string_view action);

// One command found in a menu model: its joined label ("View ▸ Next Tab"),
// the item's action, an accelerator label (empty as collected) and the
// item's target (none when the item has no target).
struct MenuCommand {
    std::string name;
    std::string action;
    std::string accelerator_label;
    std::shared_ptr<GVariant> target;
};

// Appends every item of `model` that has an action, in menu order, walking
// submenus and sections. Labels have "..." shown as "…" and are joined to
// `prefix` with " ▸ "; a section without a label adds no level.
void collect_menu_commands(GMenuModel* model, std::string_view prefix, std::vector<MenuCommand>& out);

// Makes the widget's tooltip name the action's current shortcut at each query.
void connect_tooltip_with_shortcut(GtkWidget* widget, std::string text, std::string action);

// A header-bar toggle bound to `win.toggle-sidebar` with the icon, whose
// tooltip names the command's current shortcut at each query.
GtkWidget* new_sidebar_toggle(const char* icon_name);

}  // namespace tessarin::ui
