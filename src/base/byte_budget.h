#pragma once
// The bytes one thread has handed to another and the other not yet taken,
// held under a limit: a producer that may wait waits for room, one that may
// not (the main thread) learns that there is none.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tessarin::base {

class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // Waits while `limit` bytes or more are held, unless closed; then holds
    // `bytes` more. One item larger than the limit passes when it finds the
    // budget below it.
    void acquire(std::size_t bytes);
    // Holds `bytes` more unless that would go past the limit while
    // something is held already; false then, and nothing is held.
    bool try_acquire(std::size_t bytes);
    // Holds `bytes` more whatever is held already.
    void hold(std::size_t bytes);
    void release(std::size_t bytes);
    // Nobody takes any more: acquire never waits again.
    void close();
    std::size_t held() const;
    std::size_t limit() const { return limit_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::size_t limit_;
    std::size_t held_ = 0;
    bool closed_ = false;
};

}  // namespace tessarin::base
