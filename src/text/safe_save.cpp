#include "text/safe_save.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/text.h"
#include "text/paths.h"

namespace tessarin::text {

namespace fs = std::filesystem;
using base::Error;
using base::ErrorKind;
using base::Result;
using base::Status;

namespace {

// How many symbolic links are followed one by one when a link's target does
// not exist yet (the kernel's own limit).
constexpr int MAX_LINKS = 40;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, reporting the error a plain destructor would drop.
    int close() {
        int fd = fd_;
        fd_ = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int fd_;
};

Error last_os_error() {
    return base::error_from_errno(errno);
}

Status sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return tl::unexpected(last_os_error());
    }
    return {};
}

// The file a save must write, so that a link stays a link.
fs::path resolve(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        fs::path canonical(real);
        std::free(real);
        return canonical;
    }
    // A link whose target does not exist yet: follow it by hand so that the
    // target is created where the link points, relative to the link's folder.
    fs::path current = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) break;
        target.resize(static_cast<std::size_t>(n));
        if (!target.empty() && target.front() == '/') {
            current = target;
        } else {
            fs::path parent = current.parent_path();
            current = parent.empty() ? fs::path(target) : parent / target;
        }
    }
    return current;
}

// Whether GIO will write into the file in place, so that a copy of
// the old content must be kept first.
bool needs_backup(const fs::path& resolved) {
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_nlink > 1) return true;
    uid_t euid = ::geteuid();
    if (euid != 0 && euid != st.st_uid) return true;
    fs::path parent = resolved.parent_path();
    // A bare relative name lies in the current folder.
    if (parent.empty()) parent = ".";
    return ::access(parent.c_str(), W_OK) != 0;
}

// mkdir -p with mode 0700 for every folder it creates.
Status create_dirs(const fs::path& dir) {
    fs::path current;
    for (const auto& part : dir) {
        current /= part;
        if (part == current.root_path() || part.empty()) continue;
        struct stat st;
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return tl::unexpected(base::error_from_errno(ENOTDIR));
            continue;
        }
        if (::mkdir(current.c_str(), 0700) != 0) {
            int err = errno;
            if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            return tl::unexpected(base::error_from_errno(err));
        }
    }
    return {};
}

}  // namespace

fs::path temp_dir() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// A folder of ours inside a shared place: it must be a real folder (not a
// link to somewhere else) owned by this user that no one else can enter.
Status ensure_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken bits away; the folder is new and ours.
        Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd) ::fchmod(fd.get(), 0700);
    } else if (errno != EEXIST) {
        return tl::unexpected(last_os_error());
    }
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return tl::unexpected(last_os_error());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700)
        return base::fail(ErrorKind::PermissionDenied,
                          fmt::format("the folder “{}” is not a private folder of this user", dir.string()));
    return {};
}

namespace {

// The name part of a backup file: the target's name as UTF-8, cut on a
// character boundary to at most `limit` bytes.
std::string backup_name_part(const fs::path& resolved, std::size_t limit) {
    std::string raw = resolved.filename().string();
    if (raw == "." || raw == "..") raw.clear();
    std::string name = base::make_valid_utf8(raw);
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

Error copy_error(const Error& cause) {
    return Error{cause.kind, fmt::format("a copy of the file could not be kept while saving it ({}), so "
                                         "nothing was written",
                                         cause.message)};
}

// Copies the target into a new backup file; returns its path.
Result<fs::path> make_backup(const fs::path& resolved) {
    auto dir = make_backup_dir(text::cache_dir(), temp_dir());
    if (!dir) return tl::unexpected(copy_error(dir.error()));
    fs::path backup = *dir / backup_file_name(resolved);

    Fd out(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return tl::unexpected(copy_error(last_os_error()));
    auto fail = [&](const Error& cause) -> Result<fs::path> {
        out.close();
        ::unlink(backup.c_str());
        return tl::unexpected(copy_error(cause));
    };

    Fd in(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return fail(last_os_error());
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (n == 0) break;
        if (auto written = write_all(out.get(), std::string_view(buf, static_cast<std::size_t>(n))); !written)
            return fail(written.error());
    }
    if (auto synced = sync_fd(out.get()); !synced) return fail(synced.error());
    in.close();
    if (out.close() != 0) {
        Error cause = last_os_error();
        ::unlink(backup.c_str());
        return tl::unexpected(copy_error(cause));
    }
    return backup;
}

Error gio_error(GError* error) {
    base::GErrorPtr owned(error);
    return base::error_from_gerror(error);
}

// Makes GIO give up a replacement: a temporary file is removed and the
// target keeps its old content.
void abandon(GOutputStream* stream) {
    auto cancellable = base::adopt_ref(g_cancellable_new());
    g_cancellable_cancel(cancellable.get());
    g_output_stream_close(stream, cancellable.get(), nullptr);
}

// Writes the bytes through GIO's replace, which renames a new file over the
// target or, where it must, writes the target in place.
Status write_with_gio(const fs::path& resolved, std::string_view bytes) {
    auto file = base::adopt_ref(g_file_new_for_path(resolved.c_str()));
    GError* error = nullptr;
    auto stream =
        base::adopt_ref(g_file_replace(file.get(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error));
    if (!stream) return tl::unexpected(gio_error(error));
    GOutputStream* out = G_OUTPUT_STREAM(stream.get());

    gsize written = 0;
    if (!g_output_stream_write_all(out, bytes.data(), bytes.size(), &written, nullptr, &error)) {
        Error cause = gio_error(error);
        abandon(out);
        return tl::unexpected(cause);
    }
    if (written != bytes.size()) {
        abandon(out);
        return base::fail(ErrorKind::Other,
                          fmt::format("only {} of {} bytes could be written", written, bytes.size()));
    }
    if (!g_output_stream_close(out, nullptr, &error)) return tl::unexpected(gio_error(error));
    return {};
}

// Puts the old content back after a failed write in place.
Status restore(const fs::path& resolved, const fs::path& backup) {
    auto old = base::read_file(backup);
    if (!old) return tl::unexpected(old.error());
    Fd fd(::open(resolved.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return tl::unexpected(last_os_error());
    if (auto written = write_all(fd.get(), *old); !written) return written;
    if (auto synced = sync_fd(fd.get()); !synced) return synced;
    if (fd.close() != 0) return tl::unexpected(last_os_error());
    return {};
}

}  // namespace

std::string backup_file_name(const fs::path& resolved) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned __int128 ns = 0;
    if (now.tv_sec >= 0) ns = static_cast<unsigned __int128>(now.tv_sec) * 1'000'000'000u + now.tv_nsec;
    std::string prefix = fmt::format("{}-{}-", static_cast<unsigned long long>(ns), ::getpid());
    constexpr std::size_t name_max = NAME_MAX;
    std::size_t room = prefix.size() < name_max ? name_max - prefix.size() : 0;
    return prefix + backup_name_part(resolved, room);
}

Result<fs::path> make_backup_dir(const std::optional<fs::path>& cache, const fs::path& tmp) {
    if (cache) {
        fs::path dir = *cache / "save-backups";
        if (auto made = create_dirs(dir); !made) return tl::unexpected(made.error());
        return dir;
    }
    if (auto made = create_dirs(tmp); !made) return tl::unexpected(made.error());
    fs::path ours = tmp / "tessarin";
    if (auto checked = ensure_private_dir(ours); !checked) return tl::unexpected(checked.error());
    fs::path dir = ours / "save-backups";
    if (auto checked = ensure_private_dir(dir); !checked) return tl::unexpected(checked.error());
    return dir;
}

Status safe_save(const fs::path& path, std::string_view bytes) {
    const fs::path resolved = resolve(path);

    std::optional<fs::path> backup;
    if (needs_backup(resolved)) {
        auto made = make_backup(resolved);
        if (!made) return tl::unexpected(made.error());
        backup = std::move(*made);
    }

    auto written = write_with_gio(resolved, bytes);
    if (written) {
        if (backup) ::unlink(backup->c_str());
        return {};
    }
    if (!backup) return written;

    const Error& cause = written.error();
    if (restore(resolved, *backup)) {
        ::unlink(backup->c_str());
        return base::fail(cause.kind, fmt::format("{} (the file is as it was)", cause.message));
    }
    return base::fail(cause.kind,
                      fmt::format("{}. The file may be incomplete: what it held before is kept in {}",
                                  cause.message, backup->string()));
}

}  // namespace tessarin::text
