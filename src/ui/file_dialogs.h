#pragma once
// The file dialogs of the program, behind one small wrapper so their callers
// do not depend on which chooser the toolkit offers, and the rules they share:
// the folder a dialog opens in, and the toolkit chooser's show-hidden-files
// preference kept in step with the user's setting.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/result.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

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

// Where a file dialog of the window opens: `last_open_folder` while it is a
// folder; else the current document's folder or the sidebar's root folder,
// whichever is first a folder with no hidden component; else the home
// folder; none when even that is unknown.
std::optional<std::filesystem::path> dialog_start_folder(TessarinMainWindow* window);

// Fills the window's tab view's dialog-folder hook with dialog_start_folder
// of the window, held weakly: once the window is gone the hook yields none.
void install_dialog_folder_hook(TessarinMainWindow* window);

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

// `win.open-file`: the "Open File" dialog for several files, starting in
// dialog_start_folder, or in `remote_folder` when one is given (a remote
// location just opened; the choice then goes to on_remote_folder_files_chosen).
void show_open_dialog(TessarinMainWindow* window, GFile* remote_folder = nullptr);

// Binds `win.open-file` to the Open dialog.
void bind_file_dialog_actions(TessarinMainWindow* window);

// The Open File dialog's outcome: the chosen files in order, or why there
// are none (dismissed, cancelled).
using OpenChoice = base::Result<std::vector<base::Ref<GFile>>>;

// Completion of the Open File dialog opened in `start_folder`: syncs the
// show-hidden preference later, then opens each chosen file in the window (a
// location without a local path through the remote-documents road) and
// remembers the first file's folder as `last_open_folder`.
void on_open_dialog_finished(TessarinMainWindow* window,
                             const std::optional<std::filesystem::path>& start_folder,
                             const OpenChoice& chosen);

// Completion of the Open File dialog of a remote folder: each chosen file
// opens through its location (a mount's local path maps back to it), and
// `last_open_folder` stays as it was; a dismissed dialog opens nothing. The
// show-hidden preference is synced as after every dialog.
void on_remote_folder_files_chosen(TessarinMainWindow* window,
                                   const std::optional<std::filesystem::path>& start_folder,
                                   const OpenChoice& chosen);

}  // namespace tessarin::ui
