#include "text/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tessarin::text {

namespace {

EntryKind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    return EntryKind::Other;
}

struct Name {
    std::string text;
    unsigned char type = DT_UNKNOWN;
};

// One open folder on the walk path with its names, read whole and sorted
// before the first is yielded.
struct Frame {
    DIR* dir = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<Name> names;
    size_t index = 0;
    // The length of the folder's own path in WalkEntry::path.
    size_t path_length = 0;
};

// Lists an open folder; takes `fd` over (closed on every path).
bool open_frame(int fd, size_t path_length, Frame& frame) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    frame.dir = dir;
    frame.device = st.st_dev;
    frame.inode = st.st_ino;
    frame.path_length = path_length;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        frame.names.push_back(Name{name, entry->d_type});
    }
    // std::string compares as unsigned bytes (char_traits<char> uses memcmp).
    std::sort(frame.names.begin(), frame.names.end(),
              [](const Name& a, const Name& b) { return a.text < b.text; });
    return true;
}

}  // namespace

std::string_view WalkEntry::name() const {
    if (depth == 0) return path;
    std::string_view view = path;
    const size_t slash = view.rfind('/');
    return slash == std::string_view::npos ? view : view.substr(slash + 1);
}

std::string_view WalkEntry::relative() const {
    if (depth == 0) return {};
    return std::string_view(path).substr(std::min(root_length, path.size()));
}

struct DirWalker::State {
    std::string root;
    WalkFilter filter;
    std::vector<Frame> stack;
    WalkEntry current;
    bool started = false;
    // The entry last yielded is a folder whose contents come next.
    bool enter_current = false;

    ~State() {
        for (Frame& frame : stack) closedir(frame.dir);
    }

    bool on_walk_path(dev_t device, ino_t inode) const {
        return std::any_of(stack.begin(), stack.end(),
                           [&](const Frame& f) { return f.device == device && f.inode == inode; });
    }

    const WalkEntry* start() {
        started = true;
        current.path = root;
        current.depth = 0;
        current.root_length = root.size() + (root.empty() || root.back() == '/' ? 0 : 1);
        const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            current.kind = EntryKind::Directory;
            Frame frame;
            if (open_frame(fd, root.size(), frame)) stack.push_back(std::move(frame));
            return &current;
        }
        // The root itself may be a link (the user chose it); only what lies
        // below it is never followed.
        struct stat st {};
        if (stat(root.c_str(), &st) != 0) return nullptr;
        current.kind = kind_of_mode(st.st_mode);
        return &current;
    }

    void enter() {
        enter_current = false;
        Frame& parent = stack.back();
        const std::string& name = parent.names[parent.index - 1].text;
        const int fd =
            openat(dirfd(parent.dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) != 0 || on_walk_path(st.st_dev, st.st_ino)) {
            close(fd);
            return;
        }
        Frame frame;
        if (open_frame(fd, current.path.size(), frame)) stack.push_back(std::move(frame));
    }

    const WalkEntry* next() {
        if (!started) return start();
        if (enter_current) enter();
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.index == frame.names.size()) {
                closedir(frame.dir);
                stack.pop_back();
                continue;
            }
            const Name& name = frame.names[frame.index++];
            current.path.resize(frame.path_length);
            if (!current.path.empty() && current.path.back() != '/') current.path.push_back('/');
            current.path += name.text;
            current.depth = stack.size();
            switch (name.type) {
                case DT_DIR: current.kind = EntryKind::Directory; break;
                case DT_REG: current.kind = EntryKind::Regular; break;
                case DT_LNK: current.kind = EntryKind::Symlink; break;
                case DT_UNKNOWN: {
                    struct stat st {};
                    if (fstatat(dirfd(frame.dir), name.text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    current.kind = kind_of_mode(st.st_mode);
                    break;
                }
                default: current.kind = EntryKind::Other; break;
            }
            if (filter && !filter(current)) continue;
            enter_current = current.kind == EntryKind::Directory;
            return &current;
        }
        return nullptr;
    }
};

DirWalker::DirWalker(std::filesystem::path root, WalkFilter filter) : state_(std::make_unique<State>()) {
    state_->root = root.string();
    state_->filter = std::move(filter);
}

DirWalker::DirWalker(DirWalker&&) noexcept = default;
DirWalker& DirWalker::operator=(DirWalker&&) noexcept = default;
DirWalker::~DirWalker() = default;

const WalkEntry* DirWalker::next() {
    return state_->next();
}

void walk_directory(const std::filesystem::path& root, const WalkFilter& filter,
                    const std::function<bool(const WalkEntry&)>& visit) {
    DirWalker walker(root, filter);
    while (const WalkEntry* entry = walker.next())
        if (!visit(*entry)) return;
}

}  // namespace tessarin::text
