#pragma once
// What the vim command bar's file commands do in a window: write, edit, quit
// and their combinations, each optionally forced with "!".

#include <filesystem>
#include <string_view>

#include "editor/vim_command.h"
#include "ui/main_window.h"

namespace tessarin::ui {

// The folder that folder-wide commands start from: the sidebar's root when it
// is an existing folder, else the folder of the current document's file when
// it exists, else the working folder, else ".".
std::filesystem::path active_folder(MainWindow* window);

// A path the user typed: "~/" starts from the home folder, an absolute path
// stays as it is, anything else is taken inside the window's active folder.
std::filesystem::path resolve_typed_path(MainWindow* window, std::string_view typed);

// The view's file-command hook. True when the window could take the command
// (it has its tab view); the questions and dialogs it opens answer later,
// and closing a tab or the window waits for an idle moment, since the
// command comes from inside the view that closes.
bool run_file_command(MainWindow* window, TessarinEditorView* view, const editor::VimCommand& command);

}  // namespace tessarin::ui
