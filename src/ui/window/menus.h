#pragma once
// The menu bar model, the header bar's main menu and sidebar toggles, and the
// way a command is named to the user together with its current shortcut.

#include <gtk/gtk.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Builds the menu bar model: the fourteen menus in their order, each holding
// the window's and the application's own commands and the named places the
// features fill (add_menu_items), with the kept submenu "Open Recent" stored
// in the window's state (`recent_files_menu`). Also stores the root as the
// window's `menu_model`. Returns a new reference to the root, for
// gtk_popover_menu_bar_new_from_model.
GMenu* build_menu_model(TessarinMainWindow* window);

// A stand-in for `model` while a window is first drawn: its top-level items,
// each with its label and an empty submenu, so the menu bar takes the same
// room and shows the same names without building a menu of every command.
// A new reference.
GMenu* menu_bar_stand_in(GMenuModel* model);

// The header bar's main menu: four unlabelled sections, with the places
// "Main.…" below for the window's features (none without a window). A new
// reference.
GMenu* build_main_menu(TessarinMainWindow* window);

// Where a feature puts its commands: every menu has a fixed skeleton of
// named places, so the order features attach in never decides where an item
// lands. A place belongs to one feature; where the items of several
// features share a section, each has its place in it, in the order shown.
// The places, "Menu.name", in their order (a [bracket] is a section of its
// own, "(…)" the menu's own commands between them):
//   File: File.new (New Window) File.open File.open-location (Open Recent)
//         [File.save] [File.print] ([Close Tab; Quit])
//   Edit: Edit.undo [Edit.clipboard Edit.rich-text Edit.paste]
//         [Edit.select-all Edit.cursors] [Edit.lines] [Edit.indenting]
//         [Edit.snippets Edit.macros] ([Preferences])
//   Text: Text.editing
//   Markup: Markup.markup [Markup.inserts Markup.entities]
//   Search: Search.find Search.find-in-files Search.find-differences
//         [Search.go-to-line Search.go-to-symbol] [Search.bookmarks]
//   View: (Show Sidebar; Toggle Terminal) View.preview View.focus View.vim
//         ([splits] [zoom]) [View.folding]
//   Document: Document.language Document.line-endings Document.indentation
//         Document.encodings [Document.spelling] [Document.reload]
//   Code: [Code.workspace-symbols Code.references Code.problems]
//         [Code.code-actions Code.completion Code.signature-help
//         Code.rename-format] [Code.language-servers]
//   Project: [Project.projects Project.recent-projects] [Project.go-to-file]
//         [Project.settings]
//   Build: [Build.build Build.run] [Build.problems] [Build.commands]
//   Debug: Debug.debugger   Git: Git.git
//   Tools: [(Command Palette) Tools.filter] Tools.scripts
//   Help: Help.shortcuts Help.updates [Help.support (About)]
//   the main menu: [(New Window) Main.save] [Main.find Main.find-in-files
//         Main.go-to-line] [(Show Sidebar; Toggle Terminal) Main.focus
//         (Split Horizontally; Split Vertically)] [(Preferences)
//         Main.shortcuts (About)]
// A place outside a section (Markup.markup, Debug.debugger, Git.git,
// Tools.scripts …) takes whole sections where its feature gives them.
//
// Puts a copy of each item of `items` (sections and submenus keep their
// links) at the place, after what it holds already. False for an unknown
// place or a window whose menu bar model is not built.
bool add_menu_items(TessarinMainWindow* window, std::string_view place, GMenuModel* items);
// One plain item: its label and its detailed action ("win.find").
struct MenuItem {
    const char* label;
    const char* action;
};
// The same for plain items, in order.
bool add_menu_items(TessarinMainWindow* window, std::string_view place,
                    std::initializer_list<MenuItem> items);
// Puts `section` as one section at the place, with `label` as its heading
// when there is one.
bool add_menu_section(TessarinMainWindow* window, std::string_view place, GMenuModel* section,
                      std::string_view label = {});

// A new menu of plain items, in order, for a feature to put in a section or
// a submenu of its own.
base::Ref<GMenu> new_menu(std::initializer_list<MenuItem> items);
// Appends an item whose action takes a string: the target is set as a
// value, so any text (the empty one included) survives unparsed.
void append_targeted_item(GMenu* menu, std::string_view label, const char* action, std::string_view target);

// The window's menu-bar menu labelled `label` ("Build"); null for a label
// outside the fourteen or a window without a menu bar model.
GMenu* menu_bar_menu(TessarinMainWindow* window, std::string_view label);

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
