#pragma once
// A recursive walk of a folder that never follows a symbolic link below it:
// entries are reached with openat / fstatat relative to their open parent, so
// a link swapped in mid-walk cannot lead the walk elsewhere. Each folder's
// names are visited in ascending byte order, depth first, a folder's contents
// right after its own entry. A folder whose device and inode are already on
// the path from the root (a bind mount of an ancestor) is listed but not
// entered. Entries that cannot be read are skipped without a word.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tessarin::text {

enum class EntryKind {
    Directory,
    Regular,
    // A symbolic link: reported, never followed or entered.
    Symlink,
    // FIFOs, sockets, devices.
    Other,
};

struct WalkEntry {
    // The root as given joined with the names below it ("root/a/b").
    std::string path;
    // 0 for the root itself.
    size_t depth = 0;
    EntryKind kind = EntryKind::Other;
    // Where the root's own part of `path` ends: `relative()` is what follows.
    size_t root_length = 0;
    // The open folder that holds the entry, for openat with `name()`; valid
    // until the next call (DirWalker::folder() keeps it longer). -1 for the
    // root.
    int folder_fd = -1;

    // The last component of `path` (the root's as given for depth 0).
    std::string_view name() const;
    // The path below the root ("a/b"); empty for the root.
    std::string_view relative() const;
};

// A folder descriptor the walk opened, closed when the walk and whoever took
// it from DirWalker::folder() are done with it. The folder was checked to be
// the one listed, and reached without following a link.
class OpenFolder {
public:
    explicit OpenFolder(int fd) : fd_(fd) {}
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
    int fd() const { return fd_; }

private:
    int fd_;
};

// Decides for every entry below the root whether the walk yields it; a
// folder that fails is not entered either. The root always passes.
using WalkFilter = std::function<bool(const WalkEntry&)>;

// How many folders of the walk path are open at most, by default.
inline constexpr size_t MAX_OPEN_FOLDERS = 16;

// Pull-style walk: each next() yields one entry until the walk ends.
class DirWalker {
public:
    explicit DirWalker(std::filesystem::path root, WalkFilter filter = {},
                       size_t max_open_folders = MAX_OPEN_FOLDERS);
    DirWalker(DirWalker&&) noexcept;
    DirWalker& operator=(DirWalker&&) noexcept;
    ~DirWalker();

    // The next entry, or null at the end. The pointer stays valid until the
    // next call. The root comes first when it can be opened or looked at; a
    // root that is not a folder is yielded alone.
    const WalkEntry* next();

    // The folder holding the entry last yielded, open for as long as the
    // pointer is held; null for the root or when there was none.
    std::shared_ptr<const OpenFolder> folder() const;

    // Entries the filter passed that the walk could not yield or enter so
    // far: paths too long, or folders it could not open or return to for
    // want of descriptors or memory.
    uint64_t unreached() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Walks `root` and calls `visit` for every entry the filter lets through,
// in walk order, until the walk ends or `visit` returns false.
void walk_directory(const std::filesystem::path& root, const WalkFilter& filter,
                    const std::function<bool(const WalkEntry&)>& visit);

}  // namespace tessarin::text
