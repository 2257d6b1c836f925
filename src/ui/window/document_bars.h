#pragma once
// The place above a window's tabs for the bars that work on the current
// document, such as the find bar: the window builds it, features put their
// bars in it, stacked in the order they are added.

#include <gtk/gtk.h>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Builds the window's empty place for document bars and keeps it on the
// window; returns it for the window to put directly above the tabs.
GtkWidget* add_document_bars(TessarinMainWindow* window);
// The window's place; null before add_document_bars.
GtkBox* document_bars_of(TessarinMainWindow* window);
// Appends the bar to the window's place; without one, nothing.
void add_document_bar(TessarinMainWindow* window, GtkWidget* bar);

}  // namespace tessarin::ui
