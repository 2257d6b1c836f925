#pragma once
// The Project menu's Open Recent Project submenu, filled from
// recent_projects.json; it stands at the menu's "Project.recent-projects"
// place.

#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The window's Open Recent Project submenu; null before the feature put it in
// the window's menu.
GMenu* recent_projects_menu(TessarinMainWindow* window);

// The item label of a recent project: "{name} — {place}", the name from the
// project file (its file stem when the file is no project) and the place
// the folder holding it, written "~/…" inside `home`. None when `project`
// is not an existing regular file (links followed).
std::optional<std::string> recent_project_label(const std::filesystem::path& project,
                                                const std::optional<std::filesystem::path>& home);

// Refills this window's submenu: one item per listed project that exists,
// in list order, acting on `win.open-recent-project` with the path; or the
// greyed-out "No Recent Projects". Nothing for a window without the menu.
void rebuild_recent_projects_menu(TessarinMainWindow* window);

// Puts the submenu, filled, at its place in each window's Project menu.
Feature recent_projects_menu_feature();

}  // namespace tessarin::ui
