#pragma once
// The Open Location window: the user types the address of a remote file or
// folder, or picks a recent one, and it opens through the remote documents.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/window/main_window.h"

namespace tessarin::ui {

class WindowShell;

// The location an address typed by the user stands for, white space around
// it ignored; none for an empty text. A text with "://" is a location as it
// is; "user@host:path" is an sftp location, its path taken from the home
// folder on the server unless it begins with '/'; anything else is a local
// path (relative to the working folder) given as a file URI. A text with a
// user and a password ("user:password@host:path") is never a local path: it
// is an sftp location whose user information holds the password (which the
// remote documents never keep or show), or none when it names no host.
std::optional<std::string> location_from_text(std::string_view text);

// The handler of `win.open-location`: builds and presents the window,
// modal over `window`, and returns it (GTK owns it).
GtkWindow* show_open_location_dialog(MainWindow* window);

// Binds `win.open-location` to that dialog.
void attach_open_location_actions(WindowShell& shell);

// The parts of an Open Location window that its handlers (and tests) use.
struct OpenLocationParts {
    GtkEntry* entry = nullptr;
    // Null when there were no recent locations.
    GtkListBox* recent = nullptr;
    GtkButton* open = nullptr;
    GtkButton* cancel = nullptr;
};
OpenLocationParts open_location_parts(GtkWindow* dialog);

// A recent location's row was selected: its text goes into the entry, with
// the cursor at the end. Nothing is opened.
void on_recent_location_selected(GtkWindow* dialog, GtkListBoxRow* row);

// The Open button: nothing for an empty address; otherwise the window
// closes and the location opens in the main window, while it exists.
void on_open_location_clicked(GtkWindow* dialog);

}  // namespace tessarin::ui
