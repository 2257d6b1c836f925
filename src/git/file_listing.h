#pragma once
// The files Go to File offers in a folder: inside a Git work tree what
// `git ls-files` names as tracked or untracked but not ignored (so ignored
// build output and the .git folder never appear); elsewhere, or when git
// fails, a walk of the folder that skips hidden names. The open projects'
// leave-out rules apply either way. Blocks on git and the file system: run
// it on a task thread.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tessarin::config {
class LeaveOutRegistry;
}

namespace tessarin::git {

// The most files a listing holds, counted before the leave-out rules.
inline constexpr size_t MAX_LISTED_FILES = 100000;

struct FileListing {
    // Relative paths with "/" between components, invalid UTF-8 replaced by
    // U+FFFD, in byte order, each once.
    std::vector<std::string> paths;
    // The real bytes of the paths that are not valid UTF-8, by index into
    // `paths`: the shown text alone would name no file.
    std::map<size_t, std::string> real_names;

    // The relative path that names the file of `paths[index]` on disk.
    std::filesystem::path real_path(size_t index) const;
};

// Lists `folder`. `leave_out` may be null (no rules). Never fails: git
// failing falls back to the walk, unreadable entries are skipped, and an
// unreadable folder gives an empty listing.
FileListing list_git_files(const std::filesystem::path& folder, const config::LeaveOutRegistry* leave_out);

}  // namespace tessarin::git
