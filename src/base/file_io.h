#pragma once
// Reading whole files with the system's error text on failure.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "base/result.h"

namespace tessarin::base {

// An open file descriptor, closed on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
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

// The status of the file that was read, taken from the open file before its
// bytes, so a change made while reading shows at the next comparison.
struct FileStatus {
    bool known = false;
    struct stat st {};
};

// How far past the size it had when opened a file is read: room for a file
// that grows meanwhile and for kernel files that give no size.
inline constexpr std::size_t READ_GROWTH_MARGIN = std::size_t(1) << 20;

// Told how many bytes of how many (the size when the file was opened) are
// read so far; false stops the reading, which then fails as Cancelled.
using ReadProgress = std::function<bool(std::size_t read, std::size_t expected)>;
// With a ReadProgress, no single read is longer than this, so a large file
// reports its progress, and can be stopped, every few milliseconds.
inline constexpr std::size_t READ_PROGRESS_BYTES = std::size_t(4) << 20;

// The whole content of a regular file (links followed). Anything else (a
// FIFO, a device, a socket) is refused without waiting on it or reading it,
// a folder with the system's "Is a directory". A file that grows by more
// than `growth_margin` while it is read is refused too, rather than read
// without end. Reads straight into the result, sized from the file's status,
// so large files are copied once. `progress`, when given, hears after each
// read how far it got.
Result<std::string> read_file(const std::filesystem::path& path, FileStatus* status = nullptr,
                              std::size_t growth_margin = READ_GROWTH_MARGIN,
                              const ReadProgress& progress = nullptr);

// The files read_file and read_file_start have opened on the process's main
// thread, where a read stalls every window: tests count them around a
// command that leaves its reads to workers.
std::size_t main_thread_reads();

// The first `max_bytes` bytes of a regular file (all of it when shorter),
// refused as read_file refuses; the rest is never read.
Result<std::string> read_file_start(const std::filesystem::path& path, std::size_t max_bytes);

// The error for a path that names something other than a regular file:
// "“{name}” is not a regular file".
Error not_regular_file_error(const std::filesystem::path& path);

}  // namespace tessarin::base
