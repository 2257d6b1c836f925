#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessarin::base {

Result<std::string> read_file(const std::filesystem::path& path, FileStatus* status) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(error_from_errno(errno));
    struct stat st;
    std::size_t expected = 0;
    const bool known = ::fstat(fd, &st) == 0;
    if (known && S_ISREG(st.st_mode) && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
    if (status) {
        status->known = known;
        if (known) status->st = st;
    }
    std::string data;
    // One byte more than expected, so that reaching the end needs no extra read
    // into a grown buffer; files that grow meanwhile are still read whole.
    data.resize(expected + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2 + 65536);
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(error_from_errno(err));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(used);
    return data;
}

}  // namespace tessarin::base
