#pragma once
// Where and what a window builds or runs for its current document, worked
// out afresh at every use: an approved project's own commands, else the
// commands saved for the nearest folder with a build-system marker, else
// that folder's suggestions. And the one step from a stored command to the
// text the shell gets, which tells the user why when there is none.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/build_commands.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The nearest folder from the document's folder up to the root that holds
// a build-system marker file; none when no folder up there has one.
std::optional<std::filesystem::path> marker_folder(const std::filesystem::path& file);

config::BuildSetup resolve_build_commands(TessarinMainWindow* window);

// The command expanded for `file` in `folder`, ready for `/bin/sh -c`. A
// blank command shows "No {verb} Command" (which says so when `file` lies
// outside the window's open project), a refused expansion "Cannot {verb}",
// over the window; both give none.
std::optional<std::string> prepare_command(TessarinMainWindow* window, std::string_view verb,
                                           std::string_view command, const std::filesystem::path& folder,
                                           const std::optional<std::filesystem::path>& file);

}  // namespace tessarin::ui
