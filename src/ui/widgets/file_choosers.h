#pragma once
// The file choosers of the program, behind one small wrapper so their callers
// do not depend on which chooser the toolkit offers, and the rule they share:
// the toolkit chooser's show-hidden-files preference kept in step with the
// user's setting. Nothing here knows a window.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"

namespace tessarin::ui {

// Called once with the chosen local path, or none when the dialog was
// dismissed, failed, or the choice has no local path.
using SaveChoice = std::function<void(std::optional<std::filesystem::path>)>;

// A "Save As" dialog transient for `parent` (none when null), starting in
// `folder` when given and with `name` in the name field when not empty. The
// dialog itself asks before an existing file is replaced. The show-hidden
// preference is applied before it shows and synced after it finishes.
// Returns at once.
void show_save_dialog(GtkWindow* parent, const std::optional<std::filesystem::path>& folder,
                      const std::string& name, SaveChoice on_choice);

// A dialog that chooses a folder, titled `title`, transient for `parent`
// (a dialog without one draws toolkit warnings), starting in `folder` when
// given. The show-hidden preference is applied before it shows and synced
// after it finishes. Returns at once.
void show_folder_dialog(GtkWindow* parent, const std::string& title, SaveChoice on_choice,
                        const std::optional<std::filesystem::path>& folder = std::nullopt);

// Files of one kind, by the suffix of their names (without its dot).
struct FileFilter {
    std::string name;
    std::string suffix;
};

struct FileDialogOptions {
    std::string title;
    std::optional<std::filesystem::path> folder;
    // The only filter, and the one chosen, when given.
    std::optional<FileFilter> filter;
};

// A dialog that opens one existing file, transient for `parent`, with the
// show-hidden preference handled as for every dialog. Returns at once.
void show_open_file_dialog(GtkWindow* parent, const FileDialogOptions& options, SaveChoice on_choice);

// Whether one of the path's components is a name beginning with ".".
bool has_hidden_component(const std::filesystem::path& path);

// One GSettings object for each of the toolkit chooser's schemas
// ("org.gtk.gtk4.Settings.FileChooser", then "org.gtk.Settings.FileChooser")
// that is installed and has the boolean key "show-hidden". A schema that is
// not installed is skipped; without any schema source the list is empty.
std::vector<base::Ref<GSettings>> file_chooser_settings();

// Makes file_chooser_settings look schemas up in `source` (its parents
// included) instead of the default source; null goes back to the default.
// Lets tests offer schemas that the machine lacks.
void set_file_chooser_schema_source(GSettingsSchemaSource* source);

// Just before a dialog shows: every writable chooser preference that differs
// from `file_dialog_show_hidden` takes the setting's value.
void apply_file_dialog_show_hidden();

inline constexpr guint SHOW_HIDDEN_SYNC_MS = 400;

// When a dialog has finished (whatever the outcome), with the folder it
// opened in: SHOW_HIDDEN_SYNC_MS later the setting takes the chooser's preference. A
// dialog opened inside a hidden folder syncs nothing, since the chooser turns
// hidden files on by itself there.
void schedule_show_hidden_sync(const std::optional<std::filesystem::path>& start_folder);

// The body of that timer: the first chooser preference that differs from
// `file_dialog_show_hidden` becomes the setting.
void sync_file_dialog_show_hidden();

// Starts the chooser in `folder` when given; one it cannot enter leaves it
// where it was.
void set_chooser_start_folder(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& folder);

// Drops the reference a native chooser was shown with, from its response
// handler: it must be finalised while the window it drives still exists,
// which it no longer does once the response emission is over.
void release_after_response(GtkNativeDialog* dialog);

}  // namespace tessarin::ui
