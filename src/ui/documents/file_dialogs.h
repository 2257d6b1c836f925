#pragma once
// The window's file dialogs: the folder a dialog opens in and the Open File
// dialog, over the choosers of ui/widgets/file_choosers.h.

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "base/gobject.h"
#include "base/result.h"
#include "ui/widgets/file_choosers.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// Where a file dialog of the window opens: `last_open_folder` while it is a
// folder; else the current document's folder or the sidebar's root folder,
// whichever is first a folder with no hidden component; else the home
// folder; none when even that is unknown.
std::optional<std::filesystem::path> dialog_start_folder(TessarinMainWindow* window);

// Fills the window's tab view's dialog-folder hook with dialog_start_folder
// of the window, held weakly: once the window is gone the hook yields none.
void install_dialog_folder_hook(TessarinMainWindow* window);

// `win.open-file`: the "Open File" dialog for several files, starting in
// dialog_start_folder, or in `remote_folder` when one is given (a remote
// location just opened; the choice then goes to on_remote_folder_files_chosen).
void show_open_dialog(TessarinMainWindow* window, GFile* remote_folder = nullptr);

// Binds `win.open-file` to the Open dialog.
void attach_file_dialog_actions(WindowShell& shell);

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
