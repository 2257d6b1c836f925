#pragma once
// The project files opened most recently, most recent first, kept in
// recent_projects.json in the configuration folder. Read afresh each time;
// whoever changes the list keeps it free of repeats and at most ten long.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

// How many projects the list keeps.
inline constexpr std::size_t RECENT_PROJECTS_LIMIT = 10;

// The list in `text`: an object whose "projects" member, given once, is an
// array of path strings (other members are skipped). None when the text is
// anything else, or when a path holds a NUL character, which no path can.
std::optional<std::vector<std::filesystem::path>> parse_recent_projects(std::string_view text);

// Two-space layout, one path a line, no final line feed; an empty list is
// "[]" on the key's line. A path that is not valid UTF-8 fails with "path
// contains invalid UTF-8 characters".
base::Result<std::string> render_recent_projects(const std::vector<std::filesystem::path>& projects);

// The list in the file; empty, silently, when the file is missing,
// unreadable or invalid.
std::vector<std::filesystem::path> load_recent_projects();

// Writes the list over the file, creating the configuration folder first.
// An invalid file is kept as recent_projects.json.bak before it is
// replaced. The caller decides what a failure means.
base::Status save_recent_projects(const std::vector<std::filesystem::path>& projects);

// `projects` with `project` put first and every other entry with the same
// components removed, cut to RECENT_PROJECTS_LIMIT entries.
std::vector<std::filesystem::path> with_recent_project(std::vector<std::filesystem::path> projects,
                                                       const std::filesystem::path& project);

}  // namespace tessarin::config
