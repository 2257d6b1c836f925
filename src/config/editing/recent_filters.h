#pragma once
// The filter commands run last, most recent first, kept in
// recent_filters.json in the configuration folder as a JSON array of strings.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

inline constexpr size_t RECENT_FILTERS_LIMIT = 10;

// The list in the file, whole (a longer list written by hand too). A
// missing, unreadable or malformed file gives an empty list, silently.
std::vector<std::string> load_recent_filters();

// The file's list; an entry that is empty or holds a NUL character makes the
// file malformed.
base::Result<std::vector<std::string>> parse_recent_filters(std::string_view text);
std::string render_recent_filters(std::span<const std::string> commands);

// `commands` with `command` first, its other copies removed, cut to
// RECENT_FILTERS_LIMIT entries.
std::vector<std::string> with_recent_filter(std::vector<std::string> commands, std::string_view command);

// Creates the configuration folder when missing and writes the list.
base::Status save_recent_filters(std::span<const std::string> commands);

}  // namespace tessarin::config
