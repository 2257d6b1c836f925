#pragma once
// The banner under the menu bar that offers a newer version of the program:
// its widgets, built hidden once per window and kept on the window, and
// their style sheet. What the buttons do belongs to the update check
// (ui/updates/update_check_flow.h), which connects them.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace tessarin::ui {

struct UpdateBanner {
    GtkWidget* bar = nullptr;  // the banner row
    GtkWidget* title = nullptr;
    GtkWidget* notes = nullptr;
    GtkWidget* download = nullptr;
    GtkWidget* skip = nullptr;
    GtkWidget* close = nullptr;
};

// The banner's id among the window's chrome pieces (ui/window/chrome_pieces.h).
inline constexpr std::string_view UPDATE_BANNER_PIECE = "update-banner";

// Builds the window's hidden banner and keeps it on the window, a piece of a
// main window's chrome; returns its bar for the window to place directly
// under the menu bar.
GtkWidget* add_update_banner(GtkWindow* window);
// The window's banner; null before add_update_banner.
const UpdateBanner* update_banner(GtkWindow* window);

// The banner's style sheet as loaded: the "tessarin-update" class, preceded
// on GTK before 4.10 by the accent colour that toolkit's theme lacks.
std::string update_banner_css();
// Loads update_banner_css into the default display at application priority,
// once per display; without a display nothing is added.
void install_update_banner_css();

}  // namespace tessarin::ui
