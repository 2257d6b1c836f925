#pragma once
// The files Go to File offers in a folder: inside a Git work tree what
// `git ls-files` names as tracked or untracked but not ignored (so ignored
// build output and the .git folder never appear); elsewhere, or when git
// fails, a walk of the folder that skips hidden names. The open projects'
// leave-out rules apply either way. git runs as a child of the main loop and
// the file system is read on a long-job worker: nothing here blocks the
// calling thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellable.h"

namespace tessarin::config {
class LeaveOutRegistry;
}

namespace tessarin::git {

// The most files a listing holds, counted before the leave-out rules.
inline constexpr size_t MAX_LISTED_FILES = 100000;
// What is read of git's names at most: twice the files a listing holds
// (names of deleted files and submodules are dropped later), in at most
// 64 MiB. git is stopped there rather than left blocked on a full pipe.
inline constexpr size_t MAX_GIT_NAMES = 2 * MAX_LISTED_FILES;
inline constexpr size_t MAX_GIT_NAME_BYTES = size_t(64) << 20;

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

// Lists `folder` and hands the listing to `done` on the calling thread's
// main context. `leave_out` may be null (no rules). Never fails: git
// failing falls back to the walk, unreadable entries are skipped, and an
// unreadable folder gives an empty listing. Once `token` is cancelled git
// is stopped and `done` is not called.
void list_git_files(const std::filesystem::path& folder,
                    std::shared_ptr<const config::LeaveOutRegistry> leave_out,
                    std::function<void(FileListing)> done, base::Cancellable token = {});

// The listing of `folder` from the NUL-terminated names git printed (an
// unterminated tail is dropped), or from a walk of the folder without them.
// Reads the file system: for workers.
FileListing make_file_listing(const std::filesystem::path& folder,
                              const std::optional<std::string>& git_names,
                              const config::LeaveOutRegistry* leave_out);

}  // namespace tessarin::git
