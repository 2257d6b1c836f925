#pragma once
// The list of the Trusted Folders group in Preferences: one row per folder
// of trusted-folders.json with a Forget button, or "None yet.".

#include <gtk/gtk.h>

#include <filesystem>

namespace tessarin::ui {

// Empties `list` (a vertical box) and fills it from the file as it is now.
void fill_trusted_folders_list(GtkBox* list);

// Fills the box again each time it is shown, so a folder trusted meanwhile
// appears; connected to the box's "map".
void refresh_trusted_folders_list(GtkBox* list);

// A row's Forget button: removes every entry equal to `folder` (component by
// component) from the file, saving only when one was there, and refills the
// box in every case.
void forget_trusted_folder(const std::filesystem::path& folder, GtkBox* list);

}  // namespace tessarin::ui
