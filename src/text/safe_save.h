#pragma once
// The one way the program writes whole files: documents, settings, state.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::text {

// Writes `bytes` as the whole new content of `path`. Symbolic links are
// followed so a link stays a link. The new text goes into a new file beside
// the target, which takes the target's owner, group, mode and extended
// attributes, is flushed to the disk and renamed over it: at every moment the
// target holds all of its old content or all of the new. A file with other
// hard links, or one the new file cannot stand in for (an owner or group this
// user cannot give, a set-group-ID bit the system would drop, a folder this
// user cannot write), is written in place after a copy of it is flushed to
// the disk; the copy is put back on failure, and when that fails too the
// error says the file may be incomplete and where the copy is. Anything but
// a regular file or a new name is refused without being opened. Blocking;
// no shared state.
base::Status safe_save(const std::filesystem::path& path, std::string_view bytes);

// The system calls safe_save makes that tests replace to get a refusal the
// running user cannot arrange; an empty one is the real call.
struct SaveCalls {
    // Gives the new file the target's owner and group (fchown).
    std::function<int(int fd, uid_t owner, gid_t group)> set_owner;
    // Writes the new text, or the old one back, into the file saved (write).
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
};
base::Status safe_save(const std::filesystem::path& path, std::string_view bytes, const SaveCalls& calls);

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

// The check of ensure_private_dir without creating anything: an error
// (NotFound when it is missing) unless `dir` is a real folder owned by this
// user with mode 0700.
base::Status check_private_dir(const std::filesystem::path& dir);

// Creates the folder that holds backup copies while a save is under way,
// `save-backups` in `cache` (the cache folder when there is one), with any
// missing parents (mode 0700), and returns it. Without a cache folder it is
// `tessarin/save-backups` in the shared `tmp`, so each of those two folders
// must be a real folder of this user with mode 0700, or be created so.
base::Result<std::filesystem::path> make_backup_dir(const std::optional<std::filesystem::path>& cache,
                                                    const std::filesystem::path& tmp);

// --- What a save that never finished leaves behind ---------------------------
//
// A run that ends in the middle of a save (killed, a power cut) leaves files
// of its own: on the replacing path a hidden temporary "{TEMP_PREFIX}{pid}-{8
// hex digits}" beside the target, on the in-place path the backup copy in the
// backup folder with its record "{ns}-{pid}{RECORD_SUFFIX}", which holds the
// target's path. Later runs find them by these names, and only files of this
// user whose process has ended count.

inline constexpr std::string_view TEMP_PREFIX = ".tessarin-save-";
inline constexpr std::string_view RECORD_SUFFIX = ".target";
// A temporary of an ended process is removed once this long has passed since
// it was last written; one named without a process id only after a day.
inline constexpr long TEMPORARY_QUIET_SECONDS = 60;
inline constexpr long UNNAMED_TEMPORARY_QUIET_SECONDS = 24 * 60 * 60;

// What a leftover's file name says of it.
struct SaveLeftoverName {
    enum class Kind { Temporary, Backup, Record };
    Kind kind = Kind::Temporary;
    // Time the backup was made (nanoseconds since 1970); 0 for a temporary.
    std::uint64_t stamp = 0;
    // The process that made it; 0 for a temporary named without one.
    pid_t pid = 0;
};

// The leftover `name` stands for, or none when no save names a file so.
std::optional<SaveLeftoverName> parse_leftover_name(std::string_view name);

// Removes the temporaries in `dir` that ended runs left: files of this user
// (not links) named as above, whose process is no longer running and which
// were not written to lately. Runs after every save that replaces a file, so
// a folder is cleaned when it is next saved into. Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir);

// An in-place save that did not finish: `target` may be incomplete, and
// `backup` holds what it held before.
struct UnfinishedSave {
    std::filesystem::path target;
    std::filesystem::path backup;
    std::filesystem::path record;
};

// The backup folder this run's saves use (see make_backup_dir) when it
// exists and is a private folder of this user.
std::optional<std::filesystem::path> backup_dir();

// The unfinished saves whose records lie in `dir`, oldest first: a record of
// this user, of an ended process, naming an absolute path, with its copy. A
// record whose copy is gone (the save finished, and the run ended before the
// record went) is removed; a copy without a record is left alone.
std::vector<UnfinishedSave> find_unfinished_saves(const std::filesystem::path& dir);

// Puts the copy back into the target (through safe_save), then removes the
// copy and its record. On failure both stay.
base::Status restore_unfinished_save(const UnfinishedSave& save);

// Removes the copy and its record: the target stays as it is.
void discard_unfinished_save(const UnfinishedSave& save);

}  // namespace tessarin::text
