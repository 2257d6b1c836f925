#pragma once
// The bottom panel: a notebook of pages that features register by id, each
// with its title, an optional close button and an order among the others.
// A feature adds its page once, brings it forward with show_page, and hears
// through the page-closed event when the user closed it.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/signal.h"

G_BEGIN_DECLS
#define TESSARIN_TYPE_TERMINAL_PANEL (tessarin_terminal_panel_get_type())
G_DECLARE_FINAL_TYPE(TessarinTerminalPanel, tessarin_terminal_panel, TESSARIN, TERMINAL_PANEL, GtkBox)
G_END_DECLS

namespace tessarin::ui {

// A new, empty panel (floating reference).
TessarinTerminalPanel* new_terminal_panel();
// The notebook of the panel's pages.
GtkNotebook* terminal_panel_notebook(TessarinTerminalPanel* panel);

// Registers `widget` as the page `id` with a tab showing `title` (and a
// close button when `closable`), placed after every page of a lower or equal
// `order`. The panel keeps its own reference to the widget while it is a
// page. An id already registered keeps its page; a widget that is a page
// under another id stays there. Neither selects the page nor shows the
// panel: show_page does.
void add_page(TessarinTerminalPanel* panel, std::string_view id, std::string_view title, GtkWidget* widget,
              bool closable = false, int order = 0);
// Selects the page `id` and shows the panel; false when no such page is
// registered.
bool show_page(TessarinTerminalPanel* panel, std::string_view id);
// Adds `page` under the id `label` unless it is a page already, selects it
// and shows the panel.
void show_page(TessarinTerminalPanel* panel, GtkWidget* page, const char* label);
// Takes the page `id` out of the panel; nothing when there is none. The
// page-closed event is not raised: the caller knows.
void remove_page(TessarinTerminalPanel* panel, std::string_view id);
// Whether `id` is a page, the current one, and the panel and every
// ancestor of it are visible.
bool is_page_current(TessarinTerminalPanel* panel, std::string_view id);
bool is_page_current(TessarinTerminalPanel* panel, GtkWidget* page);
// The widget of page `id`; null when there is none.
GtkWidget* page_widget(TessarinTerminalPanel* panel, std::string_view id);

// Raised with the page's id after the user closed it with its close button
// (the page is already out of the panel).
[[nodiscard]] base::Connection on_page_closed(TessarinTerminalPanel* panel,
                                              std::function<void(const std::string& id)> listener);

}  // namespace tessarin::ui
