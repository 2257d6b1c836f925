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

// Builds the menu bar model: the fourteen menus in their order, each with its
// named places for the features' items (add_menu_items), with the kept submenu "Open Recent" stored in the
// window's state (`recent_files_menu`). Also stores the root as the window's `menu_model`. Returns a new
// reference to the root, for gtk_popover_menu_bar_new_from_model.
GMenu* build_menu_model(TessarinMainWindow* window);

// A stand-in for `model` while a window is first drawn: its top-level items,
// each with its label and an empty submenu, so the menu bar takes the same
// room and shows the same names without building a menu of every command.
// A new reference.
GMenu* menu_bar_stand_in(GMenuModel* model);

// The header bar's main menu: four unlabelled sections. A new reference.
GMenu* build_main_menu();

// Where a feature puts its commands in the menu bar: every menu has a fixed
// skeleton of named places, one per feature, so the order features attach
// in never decides where an item lands. The places, "Menu.feature":
// "Edit.snippets", "Edit.macros", "Search.find-differences",
// "Search.bookmarks", "Document.spelling", "Code.references",
// "Code.problems" (the first section), "Code.code-actions",
// "Code.completion", "Code.signature-help", "Code.rename-format" (the
// second), "Code.language-servers", "Project.recent-projects", "Build.build",
// "Build.run" (the first section), "Build.problems", "Build.commands", "Debug.debugger",
// "Git.git", "Tools.scripts", "Help.updates". "Debug.debugger", "Git.git"
// and "Tools.scripts" stand between sections and take whole sections; the
// others take items.
//
// Puts a copy of each item of `items` (sections and submenus keep their
// links) at the place, after what it holds already. False for an unknown
// place or a window whose menu bar model is not built.
bool add_menu_items(TessarinMainWindow* window, std::string_view place, GMenuModel* items);
// Puts `section` as one section at the place, with `label` as its heading
// when there is one.
bool add_menu_section(TessarinMainWindow* window, std::string_view place, GMenuModel* section,
                      std::string_view label = {});

// The window's menu-bar menu labelled `label` ("Build"); null for a label
// outside the fourteen or a window without a menu bar model.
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
