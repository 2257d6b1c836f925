#pragma once
// The file dialogs of the program, behind one small wrapper so their callers
// do not depend on which chooser the toolkit offers.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessarin::ui {

// Called once with the chosen local path, or none when the dialog was
// dismissed, failed, or the choice has no local path.
using SaveChoice = std::function<void(std::optional<std::filesystem::path>)>;

// A "Save As" dialog transient for `parent` (none when null), starting in
// `folder` when given and with `name` in the name field when not empty. The
// dialog itself asks before an existing file is replaced. Returns at once.
void show_save_dialog(GtkWindow* parent, const std::optional<std::filesystem::path>& folder,
                      const std::string& name, SaveChoice on_choice);

// Hooks for the user's show-hidden-files choice around a file dialog; they
// do nothing yet.
void apply_file_dialog_show_hidden(GtkFileChooser* chooser);
void schedule_show_hidden_sync(const std::optional<std::filesystem::path>& folder);

}  // namespace tessarin::ui
