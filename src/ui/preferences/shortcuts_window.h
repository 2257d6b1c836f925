#pragma once
// The keyboard shortcuts window (`win.show-shortcuts`): the installed commands
// in groups, each named by its action, so that GTK shows the accelerators in
// force (the user's changes included, the keys vim mode keeps left out). And
// `win.support`, the maker's page.

#include <gtk/gtk.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/window/main_window.h"

namespace tessarin::ui {

class WindowShell;

// One row of the window: its group's title, its own title and its command.
struct ShortcutsRow {
    std::string_view group;
    std::string_view title;
    std::string_view action;
};

// The rows in their order; rows of one group follow each other.
std::span<const ShortcutsRow> shortcuts_rows();

// The GtkBuilder description of the window: one GtkShortcutsWindow "shortcuts"
// holding one section of the groups, every title translatable. Only the rows
// whose command `has_command` answers for are described (all without it),
// and a group with none is left out.
std::string shortcuts_description(const std::function<bool(std::string_view action)>& has_command = nullptr);

// Whether the window ("win.…") or its application ("app.…") has the command installed.
bool has_shortcut_command(MainWindow* window, std::string_view action);

// The window's help overlay, built from `description` when the window has
// none; null (and nothing built) when the description holds no
// GtkShortcutsWindow named "shortcuts".
GtkShortcutsWindow* shortcuts_overlay(MainWindow* window, std::string_view description);

// `win.show-shortcuts`: presents the window's shortcuts window, built once
// and reused until apply_shortcuts drops it while hidden.
void show_shortcuts_window(MainWindow* window);

// The maker's support page.
constexpr std::string_view SUPPORT_PAGE = "https://brenmoralgroup.com/support";

// `win.support`: opens the support page in the desktop's browser.
void open_support_page(MainWindow* window);

// Binds `win.show-shortcuts` and `win.support`.
void attach_shortcuts_window_actions(WindowShell& shell);

}  // namespace tessarin::ui
