#pragma once
// A loopback port of the editor's own for a peer that speaks only over TCP
// and dials its client itself: one connection is taken, and only from a
// socket that the child the port was made for holds. Anyone else on the
// machine could dial a loopback port; a connection that no descriptor of
// the child names is refused and the wait goes on.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessarin::base {

// A listening socket on 127.0.0.1 at a port the system chose; closed with
// the object.
class LoopbackListener {
public:
    LoopbackListener() = default;
    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    static Result<LoopbackListener> open();
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    // "127.0.0.1:{port}".
    std::string address() const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Why no connection was taken, for the owner's message.
inline constexpr std::string_view PEER_ENDED_TEXT = "it ended without connecting";
// Followed by " within {} s".
inline constexpr std::string_view PEER_SILENT_TEXT = "it did not connect";

// Waits for the one connection of process `pid` (its pidfd, -1 when there is
// none, ends the wait early when it turns readable; `ended` is asked too):
// connections from elsewhere are closed and the wait goes on. Gives the
// connected socket (close-on-exec), or PEER_ENDED_TEXT, or PEER_SILENT_TEXT
// with the wait, once `wait` has passed. Blocks: run it on a thread.
Result<int> accept_from_process(const LoopbackListener& listener, pid_t pid, int pidfd,
                                std::chrono::milliseconds wait, const std::function<bool()>& ended);

// Whether the other end of the connected TCP socket `fd` is a socket that
// one of the descriptors of process `pid` names (read from /proc).
bool peer_held_by(int fd, pid_t pid);

}  // namespace tessarin::base
