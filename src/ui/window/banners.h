#pragma once
// The place under a window's menu bar, across the whole window, for the
// banners features show there (a new version on offer): the window builds
// it, features put their banners in it, stacked in the order they are added.

#include <gtk/gtk.h>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Builds the window's empty place for banners and keeps it on the window;
// returns it for the window to put under the menu bar.
GtkWidget* add_banner_place(TessarinMainWindow* window);
// Appends the banner to the window's place; without one, nothing.
void add_banner(TessarinMainWindow* window, GtkWidget* banner);

}  // namespace tessarin::ui
