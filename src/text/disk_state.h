#pragma once
// What a document last knew of its file, and the test whether another program
// has changed it since: metadata first, contents only when the metadata differs.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/cancellable.h"

namespace tessarin::text {

// Nanoseconds since the epoch; signed and wide enough for any file time.
using TimeNs = __int128;

struct DiskState {
    // Absent when the metadata could not be read; size, inode and device mean
    // nothing then, and every check compares contents.
    std::optional<TimeNs> mtime_ns;
    // The change time: the kernel moves it on every write and no program can
    // set it, so a rewrite that kept the size and put the modification time
    // back (cp -p, touch -r, unpacking an archive) still shows.
    TimeNs ctime_ns = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint64_t hash = 0;

    bool operator==(const DiskState&) const = default;
};

// SipHash-1-3 with both keys zero over the length (8 bytes, little-endian)
// followed by the bytes.
std::uint64_t content_hash(std::string_view bytes);

// Fills the metadata fields of `state` from `st`.
void take_metadata(DiskState& state, const struct stat& st);

// The state of a file whose content is `bytes` (just read or just written):
// metadata read now, following links, with no `mtime_ns` when that fails.
DiskState disk_state_of(const std::filesystem::path& path, std::string_view bytes);

// The contents differ from the remembered ones.
struct DiskChanged {
    DiskState state;
    std::string bytes;
};
// The state to keep: the remembered one, or one refreshed with new metadata.
struct DiskUnchanged {
    DiskState state;
};
// The file's metadata cannot be read (deleted, moved, inaccessible).
struct DiskMissing {};

using DiskCheck = std::variant<DiskChanged, DiskUnchanged, DiskMissing>;

// Whether the file's metadata is what `state` remembers, so that its
// contents are taken to be too: one metadata read. False when the state has
// no metadata or the file's cannot be read.
bool metadata_unchanged(const std::filesystem::path& path, const DiskState& state);

// Compares the file at `path` with what `state` remembers. Costs one metadata
// read when nothing changed; an unreadable file counts as unchanged. A
// cancelled `token` skips reading the contents (the answer is then
// "unchanged", for a caller that drops it).
DiskCheck check_disk_change(const std::filesystem::path& path, const DiskState& state,
                            const base::Cancellable* token = nullptr);

}  // namespace tessarin::text
