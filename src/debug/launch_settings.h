#pragma once
// How each folder's program is debugged, kept in `debug.toml` in the user's
// configuration folder: which program, its arguments, where it runs, whether
// to stop at its start and whether to build it first.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/passed_over.h"

namespace tessarin::debug {

struct Launch {
    // Relative paths are taken from the folder; empty means unknown.
    std::string program;
    // One command-line text, split into words when the program starts.
    std::string arguments;
    // Where the program runs: absolute, relative to the folder, or empty for
    // the folder itself.
    std::string folder;
    bool stop_at_start = false;
    bool build_first = true;
    bool operator==(const Launch&) const = default;
};

struct LaunchSettings {
    // By folder key, in ascending byte order.
    std::map<std::string, Launch> projects;
    bool operator==(const LaunchSettings&) const = default;
};

// The key a folder's entry is kept under: its path as text, invalid UTF-8
// replaced by U+FFFD; compared exactly.
std::string folder_key(const std::filesystem::path& folder);

// The settings a `debug.toml` text holds; an error for a syntax error or a
// key given twice. A key no table knows, and a value of the wrong type
// (whose key keeps its default), are left out and, with `passed_over`
// given, added to it.
base::Result<LaunchSettings> parse_launch_settings(std::string_view bytes,
                                                   config::PassedOverList* passed_over = nullptr);
// The text written for the settings: the five keys of each entry in order,
// entries in ascending key order, no header.
std::string render_launch_settings(const LaunchSettings& settings);

// `debug.toml` of the configuration folder; empty settings, silently, when
// it is missing, unreadable or invalid.
LaunchSettings read_launch_settings();
// Writes `debug.toml`, creating the configuration folder. A file there that
// could not be read as settings is kept as `debug.toml.bak` first, and when
// that fails nothing is written: the reader took it for empty, so writing
// would lose what it held.
base::Status write_launch_settings(const LaunchSettings& settings);

}  // namespace tessarin::debug
