#include "text/safe_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <glib.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/log.h"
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

using base::Fd;

Error last_os_error() {
    return base::error_from_errno(errno);
}

Status sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return tl::unexpected(last_os_error());
    }
    return {};
}

TESSARIN_LOGGER(log, "tessarin::text::safe_save");

// The file a save must write, so that a link stays a link: the end of the
// chain of links, or where a dangling link points.
fs::path resolve(const fs::path& path) {
    fs::path current = path;
    // Links are followed one by one only as far as the kernel cannot follow
    // them at once: a missing target, or more links than it follows.
    for (int followed = 0;; ++followed) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        if (char* real = ::realpath(current.c_str(), nullptr)) {
            fs::path canonical(real);
            std::free(real);
            return canonical;
        }
        if (followed == MAX_LINKS) return current;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) return current;
        target.resize(static_cast<std::size_t>(n));
        if (!target.empty() && target.front() == '/') {
            current = target;
        } else {
            // Relative to the link's own folder.
            fs::path parent = current.parent_path();
            current = parent.empty() ? fs::path(target) : parent / target;
        }
    }
}

// The folder holding `file`; a bare relative name lies in the current folder.
fs::path folder_of(const fs::path& file) {
    fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Flushes a folder's entries (a rename, a new file) to the disk.
Status sync_folder(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return tl::unexpected(last_os_error());
    auto synced = sync_fd(fd.get());
    // Some file systems cannot flush a folder and say so; nothing is lost.
    if (!synced && synced.error().os_code == EINVAL) return {};
    return synced;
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
    return check_private_dir(dir);
}

Status check_private_dir(const fs::path& dir) {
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

// Copies the file open at `in` into a new backup file, flushed to the disk
// with its folder entry, so that it outlives a crash of what comes next;
// returns its path.
Result<fs::path> make_backup(const fs::path& resolved, int in) {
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

    char buf[1 << 16];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(in, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        if (n == 0) break;
        offset += n;
        if (auto written = write_all(out.get(), std::string_view(buf, static_cast<std::size_t>(n))); !written)
            return fail(written.error());
    }
    if (auto synced = sync_fd(out.get()); !synced) return fail(synced.error());
    if (out.close() != 0) {
        Error cause = last_os_error();
        ::unlink(backup.c_str());
        return tl::unexpected(copy_error(cause));
    }
    if (auto synced = sync_folder(*dir); !synced) {
        ::unlink(backup.c_str());
        return tl::unexpected(copy_error(synced.error()));
    }
    return backup;
}

// write_all through the calls a test may have replaced.
Status write_all_with(const SaveCalls& calls, int fd, std::string_view bytes) {
    if (!calls.write) return write_all(fd, bytes);
    while (!bytes.empty()) {
        ssize_t n = calls.write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

int set_owner(const SaveCalls& calls, int fd, uid_t owner, gid_t group) {
    return calls.set_owner ? calls.set_owner(fd, owner, group) : ::fchown(fd, owner, group);
}

// Creates a new file of the given mode in `dir`, under a hidden name no other
// file has there; returns it open for writing and its path. The name holds
// the process id, so a later run can tell the leftover of an ended process
// from the file of a save under way.
Result<std::pair<Fd, fs::path>> create_temp_file(const fs::path& dir, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path name = dir / fmt::format("{}{}-{:08x}", TEMP_PREFIX, ::getpid(), g_random_int());
        Fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) return std::make_pair(std::move(fd), std::move(name));
        if (errno != EEXIST) return tl::unexpected(last_os_error());
    }
    return tl::unexpected(base::error_from_errno(EEXIST));
}

// The names of the extended attributes of `path` (a link is not followed)
// or of the open file `fd`; none where the file system has none.
std::vector<std::string> xattr_names(const fs::path* path, int fd) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = path ? ::llistxattr(path->c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size <= 0) return {};
        std::string list(static_cast<std::size_t>(size), '\0');
        size = path ? ::llistxattr(path->c_str(), list.data(), list.size())
                    : ::flistxattr(fd, list.data(), list.size());
        if (size < 0 && errno == ERANGE) continue;  // the list grew meanwhile
        if (size <= 0) return {};
        list.resize(static_cast<std::size_t>(size));
        std::vector<std::string> names;
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find('\0', at);
            if (end == std::string::npos) end = list.size();
            if (end > at) names.emplace_back(list, at, end - at);
            at = end + 1;
        }
        return names;
    }
    return {};
}

// The value of one extended attribute of `path` (a link is not followed) or
// of the open file `fd`; none with errno set when it cannot be read.
std::optional<std::string> xattr_value(const fs::path* path, int fd, const std::string& name) {
    auto get = [&](void* data, std::size_t size) {
        return path ? ::lgetxattr(path->c_str(), name.c_str(), data, size)
                    : ::fgetxattr(fd, name.c_str(), data, size);
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = get(nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = get(value.data(), value.size());
        if (size < 0 && errno == ERANGE) continue;  // the value grew meanwhile
        if (size < 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        return value;
    }
    return std::nullopt;
}

// Gives the new file `fd` exactly the extended attributes of `original`, its
// access control list among them (one the new file took from its folder's
// default list goes). One the new file already has with the same value is
// left alone: a security label it got from its folder needs no permission
// to relabel. False when one cannot be given or taken away.
bool copy_xattrs(const fs::path& original, int fd) {
    std::vector<std::string> wanted = xattr_names(&original, -1);
    for (const std::string& name : xattr_names(nullptr, fd)) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        if (::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) return false;
    }
    for (const std::string& name : wanted) {
        auto value = xattr_value(&original, -1, name);
        if (!value) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return false;
        }
        if (xattr_value(nullptr, fd, name) == value) continue;
        if (::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0) != 0) return false;
    }
    return true;
}

// Writes `bytes` into a new file beside `resolved` and renames it over the
// target, so the target holds either all of its old content or all of the
// new at every moment. `existing` is the target's status when there is one:
// the new file then takes its owner, group, mode and extended attributes.
// False when the new file cannot stand in for the target that way (a group
// or owner this user cannot give, a set-group-ID bit the system drops, a
// folder this user cannot write): nothing was changed then, and the target
// must be written in place.
Result<bool> replace_file(const fs::path& resolved, const struct stat* existing, std::string_view bytes,
                          const SaveCalls& calls) {
    const fs::path dir = folder_of(resolved);
    // A new file gets the mode any new file gets there (umask, the folder's
    // default access list); a replacement is private until it has the
    // target's owner and mode.
    auto temp = create_temp_file(dir, existing ? 0600 : 0666);
    if (!temp) {
        const int err = temp.error().os_code;
        if (existing && (err == EACCES || err == EPERM)) return false;
        return tl::unexpected(temp.error());
    }
    auto& [fd, name] = *temp;
    // Named captures: clang before 16 refuses to capture structured bindings.
    auto give_up = [&fd = fd, &name = name] {
        fd.close();
        ::unlink(name.c_str());
    };

    if (existing) {
        const mode_t mode = existing->st_mode & 07777;
        struct stat got;
        // Ownership first: changing it may clear the set-ID bits, which the
        // mode then sets again where the system allows.
        const bool stands_in = set_owner(calls, fd.get(), existing->st_uid, existing->st_gid) == 0 &&
                               copy_xattrs(resolved, fd.get()) && ::fchmod(fd.get(), mode) == 0 &&
                               ::fstat(fd.get(), &got) == 0 && got.st_uid == existing->st_uid &&
                               got.st_gid == existing->st_gid && (got.st_mode & 07777) == mode;
        if (!stands_in) {
            give_up();
            return false;
        }
    }

    Status written = write_all_with(calls, fd.get(), bytes);
    if (written) written = sync_fd(fd.get());
    if (written && fd.close() != 0) written = tl::unexpected(last_os_error());
    if (!written) {
        give_up();
        return tl::unexpected(written.error());
    }
    if (::rename(name.c_str(), resolved.c_str()) != 0) {
        const Error cause = last_os_error();
        ::unlink(name.c_str());
        // A file mounted on its own cannot be renamed over, only written.
        if (existing && cause.os_code == EBUSY) return false;
        return tl::unexpected(cause);
    }
    if (auto synced = sync_folder(dir); !synced)
        log().warn("The folder of {} could not be flushed to the disk after saving: {}", resolved.string(),
                   synced.error().message);
    // A save into this folder that an ended run left half done.
    remove_stale_temporaries(dir);
    return true;
}

// The record of the in-place save whose backup copy is `backup`: a file
// beside it named "{ns}-{pid}.target" after the copy's own prefix, holding
// the target's path; flushed to the disk with its folder entry.
Result<fs::path> write_record(const fs::path& backup, const fs::path& target) {
    const std::string name = backup.filename().native();
    const size_t second_dash = name.find('-', name.find('-') + 1);
    const fs::path record = backup.parent_path() / (name.substr(0, second_dash) + std::string(RECORD_SUFFIX));
    Fd out(::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return tl::unexpected(last_os_error());
    Status done = write_all(out.get(), target.native());
    if (done) done = sync_fd(out.get());
    if (done && out.close() != 0) done = tl::unexpected(last_os_error());
    if (done) done = sync_folder(backup.parent_path());
    if (!done) {
        out.close();
        ::unlink(record.c_str());
        return tl::unexpected(done.error());
    }
    return record;
}

// Writes `bytes` over the content of the file open at `fd` from its start
// and cuts the file to their length. Where the new text is not longer than
// the old, it goes into space the file already has, so a full disk cannot
// stop it half way.
Status overwrite(const SaveCalls& calls, int fd, std::string_view bytes) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return tl::unexpected(last_os_error());
    if (auto written = write_all_with(calls, fd, bytes); !written) return written;
    while (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        if (errno != EINTR) return tl::unexpected(last_os_error());
    return sync_fd(fd);
}

// Writes the target's own file, keeping its inode and so its other names,
// owner, group and mode. A copy of the old content is made and flushed to the
// disk before the first byte is written, so neither a failure nor a crash
// loses it: on failure it is put back, and when that fails too the error
// says where the copy is.
Status write_in_place(const fs::path& path, const fs::path& resolved, std::string_view bytes,
                      const SaveCalls& calls) {
    // Read and written through one descriptor, so the copy is of the very
    // file that is written.
    Fd fd(::open(resolved.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) {
        const Error cause = last_os_error();
        // A file this user may write but not read cannot be copied first.
        if (cause.os_code == EACCES && ::faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) == 0)
            return tl::unexpected(copy_error(cause));
        return tl::unexpected(cause);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return tl::unexpected(last_os_error());
    if (!S_ISREG(st.st_mode)) return tl::unexpected(base::not_regular_file_error(path));

    auto backup = make_backup(resolved, fd.get());
    if (!backup) return tl::unexpected(backup.error());
    // Which file the copy is of, on the disk before the first byte is
    // written: a run that ends now leaves what the next run needs to offer
    // the copy back. The copy alone says only the file's name.
    auto record = write_record(*backup, resolved);
    if (!record) {
        ::unlink(backup->c_str());
        return tl::unexpected(copy_error(record.error()));
    }
    // The record goes first: a copy without one is never offered back.
    auto drop_both = [&] {
        ::unlink(record->c_str());
        ::unlink(backup->c_str());
    };

    auto written = overwrite(calls, fd.get(), bytes);
    if (written) {
        drop_both();
        return {};
    }
    const Error& cause = written.error();
    auto old = base::read_file(*backup);
    if (old && overwrite(calls, fd.get(), *old)) {
        drop_both();
        return base::fail(cause.kind, fmt::format("{} (the file is as it was)", cause.message));
    }
    return base::fail(cause.kind,
                      fmt::format("{}. The file may be incomplete: what it held before is kept in {}",
                                  cause.message, backup->string()));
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

std::optional<SaveLeftoverName> parse_leftover_name(std::string_view name) {
    // A decimal number at the front of `rest`, taken off it.
    auto number = [](std::string_view& rest) -> std::optional<std::uint64_t> {
        size_t n = 0;
        std::uint64_t value = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
            const auto digit = static_cast<std::uint64_t>(rest[n] - '0');
            if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
            ++n;
        }
        // Written without leading zeros, so each number has one spelling
        // and a record pairs with its own copy only.
        if (n == 0 || (n > 1 && rest[0] == '0')) return std::nullopt;
        rest.remove_prefix(n);
        return value;
    };
    auto lower_hex = [](std::string_view text) {
        return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    };
    SaveLeftoverName out;
    std::string_view rest = name;
    if (rest.starts_with(TEMP_PREFIX)) {
        rest.remove_prefix(TEMP_PREFIX.size());
        out.kind = SaveLeftoverName::Kind::Temporary;
        // Earlier runs named them without their process id.
        if (lower_hex(rest)) return out;
        auto pid = number(rest);
        if (!pid || *pid == 0 || *pid > INT32_MAX || !rest.starts_with('-') || !lower_hex(rest.substr(1)))
            return std::nullopt;
        out.pid = static_cast<pid_t>(*pid);
        return out;
    }
    auto stamp = number(rest);
    if (!stamp || !rest.starts_with('-')) return std::nullopt;
    rest.remove_prefix(1);
    auto pid = number(rest);
    if (!pid || *pid == 0 || *pid > INT32_MAX) return std::nullopt;
    out.stamp = *stamp;
    out.pid = static_cast<pid_t>(*pid);
    if (rest == RECORD_SUFFIX) {
        out.kind = SaveLeftoverName::Kind::Record;
        return out;
    }
    if (!rest.starts_with('-')) return std::nullopt;
    out.kind = SaveLeftoverName::Kind::Backup;
    return out;
}

namespace {

// A process with this id may still be running (or is this one): its files
// are not leftovers.
bool may_be_running(pid_t pid) {
    if (pid == ::getpid()) return true;
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// A plain file of this user, not a link.
bool is_own_file(int dir_fd, const char* name, struct stat& st) {
    return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& dir) {
    std::size_t removed = 0;
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return 0;
    DIR* listing = ::fdopendir(::dup(dir_fd.get()));
    if (!listing) return 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (struct dirent* entry = ::readdir(listing)) {
        auto parsed = parse_leftover_name(entry->d_name);
        if (!parsed || parsed->kind != SaveLeftoverName::Kind::Temporary) continue;
        struct stat st;
        if (!is_own_file(dir_fd.get(), entry->d_name, st)) continue;
        // A process with that id in another pid namespace may be writing it
        // still: a file written to lately stays. One without a process id
        // must have been quiet much longer.
        if (parsed->pid ? may_be_running(parsed->pid)
                        : now.tv_sec - st.st_mtim.tv_sec < UNNAMED_TEMPORARY_QUIET_SECONDS)
            continue;
        if (now.tv_sec - st.st_mtim.tv_sec < TEMPORARY_QUIET_SECONDS) continue;
        if (::unlinkat(dir_fd.get(), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

std::optional<fs::path> backup_dir() {
    // The folder make_backup_dir picks, when it exists and is a private
    // folder of this user.
    const auto cache = text::cache_dir();
    const fs::path dir = cache ? *cache / "save-backups" : temp_dir() / "tessarin" / "save-backups";
    if (!cache && !check_private_dir(dir.parent_path())) return std::nullopt;
    if (!check_private_dir(dir)) return std::nullopt;
    return dir;
}

std::vector<UnfinishedSave> find_unfinished_saves(const fs::path& dir) {
    std::vector<UnfinishedSave> found;
    if (!check_private_dir(dir)) return found;
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir_fd) return found;
    DIR* listing = ::fdopendir(::dup(dir_fd.get()));
    if (!listing) return found;
    struct Entry {
        std::string name;
        SaveLeftoverName parsed;
    };
    std::vector<Entry> records, backups;
    while (struct dirent* entry = ::readdir(listing)) {
        auto parsed = parse_leftover_name(entry->d_name);
        if (!parsed || parsed->kind == SaveLeftoverName::Kind::Temporary) continue;
        (parsed->kind == SaveLeftoverName::Kind::Record ? records : backups)
            .push_back({entry->d_name, *parsed});
    }
    ::closedir(listing);
    std::sort(records.begin(), records.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& record : records) {
        struct stat st;
        if (!is_own_file(dir_fd.get(), record.name.c_str(), st) || may_be_running(record.parsed.pid))
            continue;
        const std::string prefix = fmt::format("{}-{}-", record.parsed.stamp, record.parsed.pid);
        auto backup = std::find_if(backups.begin(), backups.end(), [&](const Entry& e) {
            struct stat bst;
            return e.name.starts_with(prefix) && is_own_file(dir_fd.get(), e.name.c_str(), bst);
        });
        // The copy went away after the save finished, before its record did.
        if (backup == backups.end() || st.st_size == 0 || st.st_size >= PATH_MAX) {
            if (backup == backups.end()) ::unlinkat(dir_fd.get(), record.name.c_str(), 0);
            continue;
        }
        auto target = base::read_file(dir / record.name);
        if (!target || target->empty() || target->front() != '/' || target->find('\0') != std::string::npos)
            continue;
        found.push_back({fs::path(*target), dir / backup->name, dir / record.name});
    }
    return found;
}

Status restore_unfinished_save(const UnfinishedSave& save) {
    auto old = base::read_file(save.backup);
    if (!old) return tl::unexpected(old.error());
    if (auto saved = safe_save(save.target, *old); !saved) return saved;
    discard_unfinished_save(save);
    return {};
}

void discard_unfinished_save(const UnfinishedSave& save) {
    ::unlink(save.record.c_str());
    ::unlink(save.backup.c_str());
}

Status safe_save(const fs::path& path, std::string_view bytes) {
    return safe_save(path, bytes, SaveCalls{});
}

Status safe_save(const fs::path& path, std::string_view bytes, const SaveCalls& calls) {
    // ".." steps are taken by name, so "missing/../notes.txt" names
    // notes.txt as it does in a file dialog.
    const fs::path resolved = absolute_path(resolve(path));
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0) {
        if (errno != ENOENT) return tl::unexpected(last_os_error());
        auto created = replace_file(resolved, nullptr, bytes, calls);
        if (!created) return tl::unexpected(created.error());
        return {};
    }
    if (S_ISDIR(st.st_mode)) return tl::unexpected(base::error_from_errno(EISDIR));
    // Opening a FIFO or a device to write could wait or do something else
    // entirely; only files are saved.
    if (!S_ISREG(st.st_mode)) return tl::unexpected(base::not_regular_file_error(path));
    // A file with other names keeps them only when written in place.
    if (st.st_nlink == 1) {
        auto replaced = replace_file(resolved, &st, bytes, calls);
        if (!replaced) return tl::unexpected(replaced.error());
        if (*replaced) return {};
    }
    return write_in_place(path, resolved, bytes, calls);
}

}  // namespace tessarin::text
