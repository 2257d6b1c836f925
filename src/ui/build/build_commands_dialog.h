#pragma once
// Build ▸ Configure Build Commands…: edits the Build and Run commands of
// the current document's folder (kept in build_commands.toml) or of the
// open project (kept in its project file). Saving the suggested commands
// unchanged removes the folder's entry, or empties the project's, so that
// the suggestions keep following the folder's marker files.

#include <gtk/gtk.h>

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Opens the dialog over the window and gives it.
GtkWindow* configure_build_commands(TessarinMainWindow* window);

// The dialog's parts, for tests; null members for a window that is not one.
struct BuildCommandsDialogParts {
    GtkLabel* heading = nullptr;
    GtkEditable* build = nullptr;
    GtkEditable* run = nullptr;
    GtkButton* use_suggested = nullptr;
    GtkButton* cancel = nullptr;
    GtkButton* save = nullptr;
};
BuildCommandsDialogParts build_commands_dialog_parts(GtkWindow* dialog);

// win.configure-build.
Feature build_commands_feature();

}  // namespace tessarin::ui
