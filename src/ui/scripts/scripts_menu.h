#pragma once
// Tools ▸ Scripts: the commands of the scripts and plugins folders in every
// window's menu and command palette, with the shortcuts they declare, found
// again shortly after either folder changes; and Open Scripts Folder / Open
// Plugins Folder, which make, seed and show the folders.

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "scripts/script.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The label of the placeholder item of an empty Scripts section.
inline constexpr const char* NO_SCRIPTS_LABEL = "No Scripts Yet (Open Scripts Folder adds one)";

// The seeded files of empty folders, byte for byte.
extern const std::string_view PLUGINS_README;
extern const std::string_view SCRIPTS_EXAMPLE;

// What one rebuild found, before any window shows it.
struct ScriptsDiscovery {
    // The scripts sorted by lower-cased name, then the plugins' commands.
    std::vector<scripts::Script> scripts;
    std::vector<std::pair<std::string, std::string>> plugin_failures;
};

// Reads both folders of the configuration folder.
ScriptsDiscovery discover_scripts();

// The commands the window offers now.
const std::vector<scripts::Script>& window_scripts(TessarinMainWindow* window);
// The window's Scripts section; null before the feature attached.
GMenu* scripts_menu(TessarinMainWindow* window);

// Finds the commands again and shows them in the window: its Scripts
// section, its list, the application's script shortcuts (refused ones and
// plugins that did not load are named in the window's status bar).
void rebuild_scripts_menus(TessarinMainWindow* window);
// Watches both folders again; a change rebuilds the window's menus after
// the debounce.
void watch_scripts_folders(TessarinMainWindow* window);
// `win.open-scripts-folder` (false) and `win.open-plugins-folder` (true).
void open_scripts_folder(TessarinMainWindow* window, bool plugins);

// The quiet time after a folder change before the rebuild (300 ms; tests
// shorten it).
void set_scripts_debounce(std::chrono::milliseconds debounce);

Feature scripts_menu_feature();

}  // namespace tessarin::ui
