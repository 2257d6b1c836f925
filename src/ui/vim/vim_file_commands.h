#pragma once
// What the vim command bar's file commands do in a window: write, edit, quit
// and their combinations, each optionally forced with "!".

#include <filesystem>
#include <string_view>

#include "editor/vim/vim_command.h"
#include "ui/window/main_window.h"
// active_folder and resolve_typed_path, which the file commands start from.
#include "ui/projects/projects.h"

namespace tessarin::ui {

// The view's file-command hook. True when the window could take the command
// (it has its tab view); the questions and dialogs it opens answer later,
// and closing a tab or the window waits for an idle moment, since the
// command comes from inside the view that closes.
bool run_file_command(MainWindow* window, TessarinEditorView* view, const editor::VimCommand& command);

}  // namespace tessarin::ui
