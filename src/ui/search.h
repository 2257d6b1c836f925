#pragma once
// The find and replace bar above the tab view; hidden, since no find command
// is bound to show it.

#include <gtk/gtk.h>

G_BEGIN_DECLS
#define TESSARIN_TYPE_SEARCH_BAR (tessarin_search_bar_get_type())
G_DECLARE_FINAL_TYPE(TessarinSearchBar, tessarin_search_bar, TESSARIN, SEARCH_BAR, GtkBox)
G_END_DECLS

namespace tessarin::ui {

// A new, hidden search bar (floating reference).
TessarinSearchBar* new_search_bar();

}  // namespace tessarin::ui
