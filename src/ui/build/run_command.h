#pragma once
// Run (F5): the current document's Run command, run in the Run page of the
// window's panel. The panel itself, and Toggle Terminal, are the window's
// (ui/window/terminal_commands.h).

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The current document's Run command, checked and expanded, run after the
// modified documents are saved; a blank or refused command shows why and
// neither saves nor starts anything.
void run_command_in_terminal(TessarinMainWindow* window);

// win.run and the Build menu's Run and Stop.
Feature run_command_feature();

}  // namespace tessarin::ui
