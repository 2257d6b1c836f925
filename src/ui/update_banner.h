#pragma once
// The banner above the main paned that offers a newer version of the
// program; hidden until the update check finds one.

#include <gtk/gtk.h>

#include <string>

namespace tessarin::ui {

struct UpdateBanner {
    GtkWidget* box = nullptr;
    GtkWidget* title = nullptr;
    GtkWidget* notes = nullptr;
    GtkWidget* download = nullptr;
    GtkWidget* skip = nullptr;
    GtkWidget* close = nullptr;
    std::string offered_version;
    std::string download_url;
};

// Builds the window's hidden banner, connects its buttons (holding only the
// banner box) and keeps it on the window; returns its box for the window to
// place.
GtkWidget* add_update_banner(GtkWindow* window);
// The window's banner; null before add_update_banner.
const UpdateBanner* update_banner(GtkWindow* window);

// Once per display: the CSS of the "tessarin-update" banner class.
void install_update_banner_css();

}  // namespace tessarin::ui
