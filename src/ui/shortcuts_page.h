#pragma once
// The Shortcuts page of the Preferences window: every menu command with its
// shortcuts, and the dialog that captures a new one.

#include <gtk/gtk.h>

#include <memory>

#include "ui/main_window.h"

namespace tessarin::ui {

struct ShortcutsPage;

// Builds the page for the main window that opened Preferences. The caller
// keeps the result alive until the Preferences window is destroyed.
std::shared_ptr<ShortcutsPage> build_shortcuts_page(MainWindow* window, GtkWindow* preferences);
// The page's top widget, to append to the Preferences notebook.
GtkWidget* shortcuts_page_widget(const ShortcutsPage& page);

}  // namespace tessarin::ui
