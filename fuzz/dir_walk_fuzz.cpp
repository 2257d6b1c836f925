// The folder walk over a tree the input describes (folders, files, links and
// FIFOs with short, long, dotted and non-UTF-8 names, up to depths and path
// lengths past PATH_MAX), walked with one to four folders open at a time:
// it yields exactly what a plain recursive listing with every folder open
// yields, in the same order, with dot entries pruned, and counts exactly the
// entries whose path is too long to be opened by name.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "text/dir_walk.h"

using namespace tessarin;

namespace {

const std::string NAMES[] = {
    "a",
    "b",
    "B",
    "ab",
    "\xC3\xA9t\xC3\xA9",
    "\xFF\xFE",
    ".hidden",
    std::string(200, 'n'),
    std::string(250, 'm'),
};

constexpr int MAX_DEPTH = 64;

std::string scratch_root() {
    static std::string root;
    if (root.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dir_walk_fuzz.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
    }
    return root;
}

// Removes everything inside the open folder `fd`.
void empty_folder(int fd) {
    const int listing = dup(fd);
    DIR* dir = fdopendir(listing);
    if (!dir) std::abort();
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        if (unlinkat(fd, name.c_str(), 0) == 0) continue;
        const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) std::abort();
        empty_folder(child);
        close(child);
        if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) std::abort();
    }
}

// Builds the tree: each byte is one step at the current folder.
void build(int root_fd, const uint8_t* data, size_t size) {
    std::vector<int> path{dup(root_fd)};
    for (size_t i = 0; i < size; ++i) {
        const int here = path.back();
        const std::string& name = NAMES[(data[i] >> 3) % std::size(NAMES)];
        switch (data[i] & 7) {
            case 0:
            case 1:
                if (path.size() > MAX_DEPTH) break;
                mkdirat(here, name.c_str(), 0700);
                if (const int child =
                        openat(here, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    child >= 0)
                    path.push_back(child);
                break;
            case 2:
            case 3:
                if (path.size() > 1) {
                    close(path.back());
                    path.pop_back();
                }
                break;
            case 4:
            case 5:
                // Not blocking: the name may already be a FIFO with no reader.
                close(openat(here, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                             0600));
                break;
            case 6: symlinkat(i % 2 ? ".." : "/", here, name.c_str()); break;
            case 7: mkfifoat(here, name.c_str(), 0600); break;
        }
    }
    for (int fd : path) close(fd);
}

struct Seen {
    std::string path;
    size_t depth;
    text::EntryKind kind;
    bool operator==(const Seen&) const = default;
};

text::EntryKind kind_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return text::EntryKind::Directory;
    if (S_ISREG(st.st_mode)) return text::EntryKind::Regular;
    if (S_ISLNK(st.st_mode)) return text::EntryKind::Symlink;
    return text::EntryKind::Other;
}

// The plain reading: recursion with every folder on the path open.
void list(int fd, const std::string& path, size_t depth, std::vector<Seen>& out, uint64_t& too_long) {
    const int listing = dup(fd);
    DIR* dir = fdopendir(listing);
    if (!dir) std::abort();
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.front() == '.') continue;
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
        const std::string child = path + "/" + name;
        if (child.size() >= PATH_MAX) {
            ++too_long;
            continue;
        }
        out.push_back(Seen{child, depth + 1, kind_of(st)});
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) std::abort();
            list(sub, child, depth + 1, out, too_long);
            close(sub);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string root = scratch_root();
    const int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) std::abort();
    build(root_fd, data + 1, size - 1);

    std::vector<Seen> expected{Seen{root, 0, text::EntryKind::Directory}};
    uint64_t too_long = 0;
    list(root_fd, root, 0, expected, too_long);

    std::vector<Seen> walked;
    text::DirWalker walker(
        root, [](const text::WalkEntry& e) { return e.name().front() != '.'; }, 1 + data[0] % 4);
    while (const text::WalkEntry* entry = walker.next())
        walked.push_back(Seen{entry->path, entry->depth, entry->kind});
    if (walked != expected || walker.unreached() != too_long) std::abort();

    empty_folder(root_fd);
    close(root_fd);
    return 0;
}
