#pragma once
// The command palette (`win.command-palette`): every enabled command of the
// window's menu bar, named by its menu path ("Document ▸ Encoding ▸ Unicode
// (UTF-8)") with its shortcut, ranked as the user types, and run with Enter.
// The commands are read from the menu bar model each time the palette opens,
// so items that other features put into the menus are commands too.

#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <vector>

#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/widgets/picker.h"

namespace tessarin::ui {

class WindowShell;

// One open palette. Shared: the picker window's close-request slot holds it
// while the window is open; its handlers hold it weakly.
struct CommandPalette {
    // The enabled commands in menu order, with their accelerator labels, as
    // they were when the palette opened.
    std::vector<MenuCommand> commands;
    Picker picker;
    base::WeakRef<MainWindow> window;
    // For each row, the index of its command in `commands`.
    std::vector<size_t> shown;
};

// The window's menu commands whose actions exist and are enabled, in menu
// order, each with the label of its first accelerator (empty when it has none).
std::vector<MenuCommand> palette_commands(MainWindow* window);

// `win.command-palette`: opens a new palette window and fills it with every
// command. Returns the palette, for callers that watch it.
std::shared_ptr<CommandPalette> show_command_palette(MainWindow* window);

// Rows for `query`: every command in menu order for a blank query, else the
// best matches of the menu paths, at most 200; and the status "{} commands".
void fill_command_palette(CommandPalette& palette, std::string_view query);

// The picker's choice: closes the palette, then runs the command of that row
// on the window or the application. A command whose action is gone or
// disabled by then does nothing.
void run_palette_command(const std::weak_ptr<CommandPalette>& palette, size_t index);

// Binds `win.command-palette`.
void attach_command_palette_actions(WindowShell& shell);

}  // namespace tessarin::ui
