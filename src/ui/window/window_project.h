#pragma once
// The project open in a main window, kept on the window: read by whatever
// works in the project (the window shell hands it to features), changed only
// by the project commands (ui/projects/projects.h).

#include <optional>

#include "config/project.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The window's open project; none while no project is open. Only
// set_project and close_window_project change it.
const std::optional<config::Project>& window_project(TessarinMainWindow* window);

// The same value for ui/projects/projects.cpp to open and close.
std::optional<config::Project>& window_project_value(TessarinMainWindow* window);

}  // namespace tessarin::ui
