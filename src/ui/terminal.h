#pragma once
// The bottom panel of terminals and tool pages. Terminals and the Build,
// References and Problems pages' behaviour come with the build, terminal and
// language-server work; the panel here is the notebook that will hold them.

#include <gtk/gtk.h>

G_BEGIN_DECLS
#define TESSARIN_TYPE_TERMINAL_PANEL (tessarin_terminal_panel_get_type())
G_DECLARE_FINAL_TYPE(TessarinTerminalPanel, tessarin_terminal_panel, TESSARIN, TERMINAL_PANEL, GtkBox)
G_END_DECLS

namespace tessarin::ui {

// A new, empty panel (floating reference).
TessarinTerminalPanel* new_terminal_panel();
// The notebook of the panel's pages.
GtkNotebook* terminal_panel_notebook(TessarinTerminalPanel* panel);

}  // namespace tessarin::ui
