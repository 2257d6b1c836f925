#pragma once
// Plugins: folders of the plugins folder, each with a plugin.toml that names
// the plugin and lists its commands, so a set of commands travels as one
// folder. Each command becomes a Script like a script file's.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "scripts/script.h"

namespace tessarin::scripts {

// The largest plugin.toml read; a larger one fails to load.
inline constexpr size_t MAX_MANIFEST_BYTES = size_t(1) << 20;

// The entries of `folder` (the plugins folder) that hold a regular file
// plugin.toml (links followed), in listing order; none when it cannot be
// listed.
std::vector<std::filesystem::path> list_plugins(const std::filesystem::path& folder);

// The commands of the manifest text `toml` of the plugin in `plugin_folder`,
// or the reason it loads none: a TOML error, a key given twice, a command
// without `name` or `run`, a value of the wrong type ("command[0].run:
// expected a command line or an array of words, found an integer"). Relative program paths resolve in the
// plugin folder. A key no table knows is left out and, with `passed_over` given, added to it, as is each
// value the reader cannot use (a command keeps those in `unusable`).
base::Result<std::vector<Script>> read_manifest_commands(std::string_view toml,
                                                         const std::filesystem::path& plugin_folder,
                                                         config::PassedOverList* passed_over = nullptr);

struct LoadedPlugins {
    // Every command of every plugin that loaded: plugins by folder name,
    // each plugin's commands in manifest order.
    std::vector<Script> commands;
    // (the plugin folder's name, why it did not load), in plugin order.
    std::vector<std::pair<std::string, std::string>> failures;
};

// What each manifest says that the program passes over is reported
// (config/passed_over.h) as "plugins/{folder}/plugin.toml".
LoadedPlugins load_plugins(const std::filesystem::path& folder);

}  // namespace tessarin::scripts
