#include "text/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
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

constexpr size_t LISTING_BUFFER = 32 * 1024;

struct Name {
    std::string text;
    unsigned char type = DT_UNKNOWN;
};

// One folder on the walk path with its names, read whole and sorted before
// the first is yielded. Only the deepest folders keep a descriptor.
struct Frame {
    // -1 while the folder is closed; `open` owns it, shared with the
    // entries' users.
    int fd = -1;
    std::shared_ptr<OpenFolder> open;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<Name> names;
    size_t index = 0;
    // The length of the folder's own path in WalkEntry::path.
    size_t path_length = 0;
};

void close_frame(Frame& frame) {
    frame.open.reset();
    frame.fd = -1;
}

void set_frame_fd(Frame& frame, int fd) {
    frame.open = fd >= 0 ? std::make_shared<OpenFolder>(fd) : nullptr;
    frame.fd = fd;
}

// Lists an open folder whose fstat gave `st`; takes `fd` over. The listing
// goes through `buffer`, which the walk keeps: a directory stream would
// allocate and free its own for every folder.
void open_frame(int fd, const struct stat& st, size_t path_length, std::vector<char>& buffer, Frame& frame) {
    set_frame_fd(frame, fd);
    frame.device = st.st_dev;
    frame.inode = st.st_ino;
    frame.path_length = path_length;
    if (buffer.empty()) buffer.resize(LISTING_BUFFER);
    for (;;) {
        const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            frame.names.push_back(Name{name, entry->d_type});
        }
    }
    // std::string compares as unsigned bytes (char_traits<char> uses memcmp).
    std::sort(frame.names.begin(), frame.names.end(),
              [](const Name& a, const Name& b) { return a.text < b.text; });
}

// Whether `fd` is the folder the frame listed.
bool is_frame_folder(int fd, const Frame& frame) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == frame.device && st.st_ino == frame.inode;
}

// A failure that says nothing about the entry itself, only about what the
// walk could spend on it.
bool out_of_resources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENAMETOOLONG;
}

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) close(fd_);
}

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
    size_t max_open = MAX_OPEN_FOLDERS;
    std::vector<Frame> stack;
    std::vector<char> listing;
    WalkEntry current;
    bool started = false;
    // The entry last yielded is a folder whose contents come next.
    bool enter_current = false;
    uint64_t unreached = 0;

    ~State() {
        for (Frame& frame : stack) close_frame(frame);
    }

    bool on_walk_path(dev_t device, ino_t inode) const {
        return std::any_of(stack.begin(), stack.end(),
                           [&](const Frame& f) { return f.device == device && f.inode == inode; });
    }

    // Puts a listed folder on the path and closes the one that falls out of
    // the deepest `max_open`.
    void push(Frame frame) {
        stack.push_back(std::move(frame));
        if (stack.size() > max_open) close_frame(stack[stack.size() - max_open - 1]);
    }

    const WalkEntry* start() {
        started = true;
        current.path = root;
        current.depth = 0;
        current.root_length = root.size() + (root.empty() || root.back() == '/' ? 0 : 1);
        current.folder_fd = -1;
        const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            current.kind = EntryKind::Directory;
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                close(fd);
                return &current;
            }
            Frame frame;
            open_frame(fd, st, root.size(), listing, frame);
            push(std::move(frame));
            return &current;
        }
        // The root itself may be a link (the user chose it); only what lies
        // below it is never followed.
        struct stat st {};
        if (stat(root.c_str(), &st) != 0) return nullptr;
        current.kind = kind_of_mode(st.st_mode);
        return &current;
    }

    // Opens the closed folder stack[i] again, name by name from the nearest
    // open folder above it (or the root by its path), each step checked to
    // be the folder that was listed there. -1 when that fails.
    int reopen(size_t i) {
        size_t k = i;
        while (k > 0 && stack[k].fd < 0) --k;
        int fd = stack[k].fd;
        if (fd < 0) {
            fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return -1;
            if (!is_frame_folder(fd, stack[0])) {
                close(fd);
                return -1;
            }
            if (i == 0) return fd;
        }
        for (size_t j = k + 1; j <= i; ++j) {
            const Frame& parent = stack[j - 1];
            const int next = openat(fd, parent.names[parent.index - 1].text.c_str(), FOLDER_FLAGS);
            if (fd != stack[k].fd) close(fd);
            if (next < 0) return -1;
            if (!is_frame_folder(next, stack[j])) {
                close(next);
                return -1;
            }
            fd = next;
        }
        return fd;
    }

    // The top folder is done: closes it, first opening its parent through
    // its ".." when the parent is closed and still has names to visit.
    void leave_top() {
        Frame& top = stack.back();
        if (stack.size() >= 2 && top.fd >= 0) {
            Frame& parent = stack[stack.size() - 2];
            if (parent.fd < 0 && parent.index < parent.names.size()) {
                const int fd = openat(top.fd, "..", FOLDER_FLAGS);
                if (fd >= 0 && is_frame_folder(fd, parent))
                    set_frame_fd(parent, fd);
                else if (fd >= 0)
                    close(fd);
            }
        }
        close_frame(top);
        stack.pop_back();
    }

    void enter() {
        enter_current = false;
        Frame& parent = stack.back();
        const std::string& name = parent.names[parent.index - 1].text;
        const int fd = openat(parent.fd, name.c_str(), FOLDER_FLAGS);
        if (fd < 0) {
            if (out_of_resources(errno)) ++unreached;
            return;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || on_walk_path(st.st_dev, st.st_ino)) {
            close(fd);
            return;
        }
        Frame frame;
        open_frame(fd, st, current.path.size(), listing, frame);
        push(std::move(frame));
    }

    const WalkEntry* next() {
        if (!started) return start();
        if (enter_current) enter();
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.index == frame.names.size()) {
                leave_top();
                continue;
            }
            if (frame.fd < 0) {
                set_frame_fd(frame, reopen(stack.size() - 1));
                if (frame.fd < 0) {
                    // Gone, swapped, or no descriptor to be had: the rest of
                    // this folder cannot be reached.
                    ++unreached;
                    stack.pop_back();
                    continue;
                }
            }
            const Name& name = frame.names[frame.index++];
            current.path.resize(frame.path_length);
            if (!current.path.empty() && current.path.back() != '/') current.path.push_back('/');
            current.path += name.text;
            current.depth = stack.size();
            current.folder_fd = frame.fd;
            switch (name.type) {
                case DT_DIR: current.kind = EntryKind::Directory; break;
                case DT_REG: current.kind = EntryKind::Regular; break;
                case DT_LNK: current.kind = EntryKind::Symlink; break;
                case DT_UNKNOWN: {
                    struct stat st {};
                    if (fstatat(frame.fd, name.text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    current.kind = kind_of_mode(st.st_mode);
                    break;
                }
                default: current.kind = EntryKind::Other; break;
            }
            if (filter && !filter(current)) continue;
            // Nobody could open it by this path.
            if (current.path.size() >= PATH_MAX) {
                ++unreached;
                continue;
            }
            enter_current = current.kind == EntryKind::Directory;
            return &current;
        }
        return nullptr;
    }
};

DirWalker::DirWalker(std::filesystem::path root, WalkFilter filter, size_t max_open_folders)
    : state_(std::make_unique<State>()) {
    state_->root = root.string();
    state_->filter = std::move(filter);
    state_->max_open = std::max<size_t>(max_open_folders, 1);
}

DirWalker::DirWalker(DirWalker&&) noexcept = default;
DirWalker& DirWalker::operator=(DirWalker&&) noexcept = default;
DirWalker::~DirWalker() = default;

const WalkEntry* DirWalker::next() {
    return state_->next();
}

std::shared_ptr<const OpenFolder> DirWalker::folder() const {
    const State& s = *state_;
    // Until the next call the stack's top is the folder of the entry yielded.
    if (!s.started || s.current.depth == 0 || s.stack.size() != s.current.depth) return nullptr;
    return s.stack.back().open;
}

uint64_t DirWalker::unreached() const {
    return state_->unreached;
}

void walk_directory(const std::filesystem::path& root, const WalkFilter& filter,
                    const std::function<bool(const WalkEntry&)>& visit) {
    DirWalker walker(root, filter);
    while (const WalkEntry* entry = walker.next())
        if (!visit(*entry)) return;
}

}  // namespace tessarin::text
