#pragma once
// The files the user worked with last, most recent first, kept in
// recent_files.json in the configuration folder. Nothing is cached: every
// operation reads the file again, so windows always see each other's changes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

struct RecentFiles {
    // As the callers gave them (absolute in practice), most recent first.
    std::vector<std::filesystem::path> files;

    bool operator==(const RecentFiles&) const = default;
};

// `recent_files.json` inside `config_dir`; its error without one.
base::Result<std::filesystem::path> recent_files_path();

// The list in the file. Never fails: a missing file gives an empty list
// silently, an unreadable or invalid one an empty list and a warning.
RecentFiles load_recent_files();

// Reads the file's text: an object whose member "files" is an array of
// strings, given once; other members are skipped.
base::Result<RecentFiles> parse_recent_files(std::string_view text);

// The file's text, pretty-printed. A path that is not valid UTF-8 cannot be
// stored and is left out with a warning in the log.
base::Result<std::string> render_recent_files(const std::vector<std::filesystem::path>& files);

// Creates the configuration folder when missing and writes the list.
base::Status save_recent_files(const std::vector<std::filesystem::path>& files);

// `files` with `path` put first, every other entry with the same components
// removed (links and ".." are not resolved), cut to `limit` entries.
std::vector<std::filesystem::path> with_recent_file(std::vector<std::filesystem::path> files,
                                                    const std::filesystem::path& path, uint64_t limit);

// Puts `path` first in the file's list, keeping `recent_files_limit` (read
// from settings.toml now) entries. The caller logs a failed save and
// refreshes its menus either way.
base::Status add_recent_file(const std::filesystem::path& path);

// Writes an empty list.
base::Status clear_recent_files();

}  // namespace tessarin::config
