#pragma once
// The About dialog: name, version and build, the licence notice of every
// library the program is built with, the web page and the credits.

#include <gtk/gtk.h>

#include <string>

namespace tessarin::app {

// "{version} ({source revision})", both fixed when the program is built.
std::string about_version_text();

// The licence page's text: the program's own notice, then the notices and
// licence texts of the linked libraries (generated when the build is configured).
const std::string& license_notice();

// Builds a new dialog, transient for the application's active window when
// there is one, and presents it. Returns the dialog (owned by GTK).
GtkWindow* show_about_dialog_window(GtkApplication* app);
// The `app.about` handler.
void show_about_dialog(GtkApplication* app);

}  // namespace tessarin::app
