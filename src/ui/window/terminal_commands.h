#pragma once
// The window commands of the bottom panel: win.toggle-terminal (F4) shows
// or hides it. Run (F5, ui/build/run_command.h) runs the current document's
// Run command in its Run page; win.stop (Shift+F5, installed with the build
// commands) stops the build and then that run.

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinTerminalPanel TessarinTerminalPanel;

namespace tessarin::ui {

// Shows or hides the window's panel; a shown panel shows a page of the
// user's shell, which takes the keyboard.
void toggle_terminal(TessarinMainWindow* window);
// Makes a page of the user's shell the current one, unless one is: the one
// last current, else the first; a new one when the panel has none.
void select_shell_page(TessarinTerminalPanel* panel);
// Sends SIGTERM to the group of the command running in the Run page.
void stop_running_command(TessarinMainWindow* window);

Feature terminal_feature();

}  // namespace tessarin::ui
