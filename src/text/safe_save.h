#pragma once
// The one way the program writes whole files: documents, settings, state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessarin::text {

// Writes `bytes` as the whole new content of `path`. Symbolic links are
// followed so a link stays a link; where GIO would write in place, a backup
// copy is kept and put back on failure. Blocking; no shared state.
base::Status safe_save(const std::filesystem::path& path, std::string_view bytes);

// The shared temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

// Writes all of `bytes` to the open file `fd`, going on after interrupted
// and short writes.
base::Status write_all(int fd, std::string_view bytes);

// The name a backup copy of the file `resolved` gets: "{ns}-{pid}-{name}",
// the name as UTF-8 (invalid sequences replaced), cut on a character boundary
// so that the whole fits the 255-byte limit of a file name.
std::string backup_file_name(const std::filesystem::path& resolved);

// Makes sure `dir` is a folder of ours inside a shared place (the temporary
// folder): created with mode 0700 when missing; one that exists must be a
// real folder, not a link, owned by this user with mode 0700, else the error
// names it. Its parent must exist.
base::Status ensure_private_dir(const std::filesystem::path& dir);

// Creates the folder that holds backup copies while a save is under way,
// `save-backups` in `cache` (the cache folder when there is one), with any
// missing parents (mode 0700), and returns it. Without a cache folder it is
// `tessarin/save-backups` in the shared `tmp`, so each of those two folders
// must be a real folder of this user with mode 0700, or be created so.
base::Result<std::filesystem::path> make_backup_dir(const std::optional<std::filesystem::path>& cache,
                                                    const std::filesystem::path& tmp);

}  // namespace tessarin::text
