#pragma once
// Show Blame for a window: the `win.git-blame` command shows or hides the
// current view's blame column, its state follows the view that becomes
// current, and a click on a committed line opens the whole commit
// (statistics and patch) in a new "diff" tab.

#include <filesystem>
#include <string>

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Shows or hides the current view's blame column and sets the command's
// state; an untitled document gets a status message instead.
void toggle_blame(TessarinMainWindow* window);

// Reads commit `id` of the checkout at `folder` on a task thread and shows
// it in a new "diff" tab; "Could not show that commit" when git fails.
void on_blame_commit_clicked(TessarinMainWindow* window, const std::filesystem::path& folder,
                             const std::string& id);

Feature git_blame_feature();

}  // namespace tessarin::ui
