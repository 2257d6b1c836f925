#pragma once
// The bottom panel: a notebook for terminals and tool pages. A feature that
// fills a page brings it forward with show_page.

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
// Adds `page` with a text tab label unless it is a page already, selects it
// and shows the panel.
void show_page(TessarinTerminalPanel* panel, GtkWidget* page, const char* label);

}  // namespace tessarin::ui
