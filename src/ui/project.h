#pragma once
// The project open in a main window, as far as the window's session needs
// it; kept on the window.

#include <filesystem>
#include <optional>
#include <string>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

struct WindowProject {
    std::string name;
    // The project file's own path.
    std::filesystem::path file;
};

// The window's project; none while no project is open.
std::optional<WindowProject>& window_project(TessarinMainWindow* window);

}  // namespace tessarin::ui
