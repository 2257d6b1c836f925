#pragma once
// Path forms used to decide whether two names are one document, and the
// program's own folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tessarin::text {

// `path` made absolute against the current folder (kept as given when the
// current folder cannot be read), then normalised lexically: "." components
// dropped, ".." removing the component before it. Links are not resolved and
// no file is looked at.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// True when the two paths have the same components: repeated and trailing
// separators and "." components after the first do not count. A leading "."
// does, and ".." is not resolved.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The components same_components compares, in order: "/" first for a path
// from the root, then the names.
std::vector<std::string> path_components(const std::filesystem::path& path);

// True when `path` is `folder` or lies inside it: its components begin with
// all of the folder's (as same_components counts them), so /src/ab is not
// inside /src/a. Textual: ".." and links are taken as written.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether two paths name the same file. Equal components (a leading "./"
// naming the current folder too) answer at once; otherwise the files both
// lead to (links followed) are compared by device and inode, and a path
// that leads nowhere (a missing file) names no file at all.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The home folder: HOME when it is an absolute path, else the password
// database's entry for the real user id when that is one; none otherwise.
std::optional<std::filesystem::path> home_dir();

// `tessarin` inside XDG_CONFIG_HOME (when absolute), else inside ~/.config.
// Without either it is an error (NotFound) that says so: settings, session
// and drafts never go to a folder relative to wherever the program started.
// Never touches the disk.
base::Result<std::filesystem::path> config_dir();

// `tessarin` inside XDG_CACHE_HOME (when absolute), else inside ~/.cache;
// none without a home folder.
std::optional<std::filesystem::path> cache_dir();

}  // namespace tessarin::text
