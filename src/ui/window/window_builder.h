#pragma once
// Puts a main window together: its widgets, its own commands (tabs, panes
// and panels), the application's features, and the documents of the last
// session.

#include <gtk/gtk.h>

#include "ui/window/main_window.h"

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

// Loads the settings, builds a window for the application and presents it;
// the first call of the process also considers the automatic update check.
// With `files_follow`, the caller opens files in it next: a session that
// opens nothing leaves no untitled document for them to replace, and the
// caller calls leave_a_document once its files are in. Returns a reference
// the caller drops.
MainWindow* open_new_window(GtkApplication* app, bool files_follow = false);

// The constructor. `settings` is read, not kept. Returns a new reference.
MainWindow* new_main_window(GtkApplication* app, const config::Settings& settings, bool files_follow = false);

// Sets `win.toggle-sidebar`'s state to the sidebar's visibility.
void sync_sidebar_toggle_state(MainWindow* window, TessarinSidebar* sidebar);

}  // namespace tessarin::ui
