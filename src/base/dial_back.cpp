/*
 * Finds out which process dialled a loopback TCP port by following the connection into /proc.
 * LoopbackListener::open() comes first, since accept_from_process polls the descriptor it owns.
 * Each accepted connection goes to peer_held_by, which looks up the client's end in the kernel's
 * TCP table to get an inode, then searches the process's descriptor links for that inode. The
 * accepted descriptor passes to the caller only when both lookups succeed.
 */
#include "base/dial_back.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tessarin::base {

namespace {

using Clock = std::chrono::steady_clock;

// One row of /proc/net/tcp: local and remote address (the address as the
// kernel prints the raw network-order word, the port in host order) and the
// socket's inode.
struct TcpRow {
    uint32_t local_address = 0;
    unsigned local_port = 0;
    uint32_t remote_address = 0;
    unsigned remote_port = 0;
    unsigned long inode = 0;
};

// The inode of the socket whose local end is `local` and remote end is
// `remote`; 0 when no row names it.
unsigned long inode_of(const sockaddr_in& local, const sockaddr_in& remote) {
    FILE* table = std::fopen("/proc/net/tcp", "re");
    if (!table) return 0;
    char line[512];
    unsigned long found = 0;
    // The header row.
    if (!std::fgets(line, sizeof line, table)) {
        std::fclose(table);
        return 0;
    }
    while (std::fgets(line, sizeof line, table)) {
        TcpRow row;
        unsigned state = 0;
        unsigned uid = 0;
        unsigned long queues[2]{};
        unsigned timer = 0;
        unsigned long when = 0;
        unsigned long retransmits = 0;
        unsigned long timeout = 0;
        if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %lX:%lX %X:%lX %lX %u %lu %lu", &row.local_address,
                        &row.local_port, &row.remote_address, &row.remote_port, &state, &queues[0],
                        &queues[1], &timer, &when, &retransmits, &uid, &timeout, &row.inode) != 13)
            continue;
        if (row.local_address == local.sin_addr.s_addr && row.local_port == ntohs(local.sin_port) &&
            row.remote_address == remote.sin_addr.s_addr && row.remote_port == ntohs(remote.sin_port)) {
            found = row.inode;
            break;
        }
    }
    std::fclose(table);
    return found;
}

// Looks only at the descriptors of `pid` itself, so a socket held just by one of its own children
// does not count. A folder that cannot be opened, as when the process is gone, gives false.
bool process_holds_socket(pid_t pid, unsigned long inode) {
    const std::string folder = fmt::format("/proc/{}/fd", pid);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    const std::string wanted = fmt::format("socket:[{}]", inode);
    bool held = false;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[64];
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        // readlink writes no terminating NUL, so the length it returns bounds the comparison.
        if (n > 0 && std::string_view(target, std::size_t(n)) == wanted) {
            held = true;
            break;
        }
    }
    ::closedir(dir);
    return held;
}

}  // namespace

// The source is left with -1, so its destructor closes nothing and the descriptor keeps one owner.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

Result<LoopbackListener> LoopbackListener::open() {
    LoopbackListener listener;
    listener.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener.fd_ < 0) return fail(error_from_errno(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    address.sin_port = 0;
    if (::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener.fd_, 4) < 0)
        return fail(error_from_errno(errno));
    socklen_t size = sizeof address;
    if (::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&address), &size) < 0)
        return fail(error_from_errno(errno));
    listener.port_ = ntohs(address.sin_port);
    return listener;
}

std::string LoopbackListener::address() const {
    return fmt::format("127.0.0.1:{}", port_);
}

bool peer_held_by(int fd, pid_t pid) {
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t local_size = sizeof local;
    socklen_t remote_size = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) < 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) < 0 ||
        remote.sin_family != AF_INET || (ntohl(remote.sin_addr.s_addr) >> 24) != 127)
        return false;
    // The peer's own socket has the two ends the other way round.
    const unsigned long inode = inode_of(remote, local);
    // An inode of 0 names no socket, so it must be refused before the descriptors are searched.
    return inode != 0 && process_holds_socket(pid, inode);
}

Result<int> accept_from_process(const LoopbackListener& listener, pid_t pid, int pidfd,
                                std::chrono::milliseconds wait, const std::function<bool()>& ended) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        if (ended && ended()) return fail(std::string(PEER_ENDED_TEXT));
        const auto now = Clock::now();
        if (now >= deadline)
            return fail(fmt::format("{} within {} s", PEER_SILENT_TEXT,
                                    std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
        // Without a pidfd the child's end is only noticed between naps.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The remaining time is rounded down to whole milliseconds; the extra one keeps the last
        // fraction from becoming a zero timeout that spins. With 250 ms left the nap is 251 ms
        // with a pidfd and 101 ms without.
        const int nap = int(pidfd >= 0 ? left : std::min<long long>(left, 100)) + 1;
        pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int n = ::poll(fds, pidfd >= 0 ? 2 : 1, nap);
        if (n < 0 && errno != EINTR) return fail(error_from_errno(errno));
        // A timeout or an interrupting signal goes back to the top, where `ended` and the deadline
        // are checked again.
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // From here the caller owns the descriptor and must close it.
            if (peer_held_by(fd, pid)) return fd;
            ::close(fd);
            continue;
        }
        // A pidfd turns readable when its process exits.
        if (pidfd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) return fail(std::string(PEER_ENDED_TEXT));
    }
}

}  // namespace tessarin::base
