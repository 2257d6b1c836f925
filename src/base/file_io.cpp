#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/text.h"

namespace tessarin::base {

Error not_regular_file_error(const std::filesystem::path& path) {
    std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") name = path.native();
    return Error{ErrorKind::Unsupported,
                 fmt::format("\u201c{}\u201d is not a regular file", make_valid_utf8(name))};
}

namespace {

Result<std::string> refuse_unless_regular(const std::filesystem::path& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return fail(error_from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(not_regular_file_error(path));
    return std::string();
}

}  // namespace

namespace {

std::atomic<std::size_t> main_thread_opens{0};

Result<std::string> read_regular(const std::filesystem::path& path, FileStatus* status,
                                 std::size_t growth_margin, std::size_t max_bytes,
                                 const ReadProgress& progress = nullptr) {
    // Opening some devices does something by itself, so what the path names
    // is looked at first; the open file is checked again below, since the
    // path may change in between.
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) return fail(error_from_errno(errno));
    if (auto refused = refuse_unless_regular(path, named); !refused) return refused;

    // Non-blocking, so that a FIFO put there meanwhile is opened at once
    // (and refused) instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(error_from_errno(errno));
    // The main thread's id is the process's.
    if (::gettid() == ::getpid()) ++main_thread_opens;
    auto close_with = [fd](Error error) -> Result<std::string> {
        ::close(fd);
        return fail(std::move(error));
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return close_with(error_from_errno(errno));
    if (auto refused = refuse_unless_regular(path, st); !refused) return close_with(refused.error());
    if (status) {
        status->known = true;
        status->st = st;
    }

    const std::size_t expected =
        std::min(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : std::size_t(0), max_bytes);
    // A margin larger than what is left of the address space allows any growth.
    const std::size_t limit =
        growth_margin > SIZE_MAX - 1 - expected ? SIZE_MAX - 1 : expected + growth_margin;
    std::string data;
    // One byte more than expected, so that reaching the end needs no extra read
    // into a grown buffer.
    data.resize(expected + 1);
    std::size_t used = 0;
    for (;;) {
        if (used >= max_bytes) {
            used = max_bytes;
            break;
        }
        if (used == data.size()) {
            if (used > limit)
                return close_with(Error{
                    ErrorKind::Other,
                    fmt::format("the file grew by more than {} bytes while it was read", growth_margin)});
            data.resize(std::min(data.size() * 2 + 65536, limit + 1));
        }
        std::size_t want = std::min(data.size(), max_bytes) - used;
        if (progress) want = std::min(want, READ_PROGRESS_BYTES);
        ssize_t n = ::read(fd, data.data() + used, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return close_with(error_from_errno(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (progress && !progress(used, expected))
            return close_with(Error{ErrorKind::Cancelled, "cancelled"});
    }
    ::close(fd);
    data.resize(used);
    return data;
}

}  // namespace

std::size_t main_thread_reads() {
    return main_thread_opens;
}

Result<std::string> read_file(const std::filesystem::path& path, FileStatus* status,
                              std::size_t growth_margin, const ReadProgress& progress) {
    return read_regular(path, status, growth_margin, SIZE_MAX, progress);
}

Result<std::string> read_file_start(const std::filesystem::path& path, std::size_t max_bytes) {
    return read_regular(path, nullptr, READ_GROWTH_MARGIN, max_bytes);
}

}  // namespace tessarin::base
