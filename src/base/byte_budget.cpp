/*
 * Counts bytes in flight between threads under one mutex: taking adds to the count, while
 * release() subtracts and wakes whoever waits in acquire().
 */
#include "base/byte_budget.h"

#include <algorithm>

namespace tessarin::base {

void ByteBudget::acquire(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return closed_ || held_ < limit_; });
    held_ += bytes;
}

bool ByteBudget::try_acquire(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // With a limit of 100 and 60 held, 40 passes and 41 is refused; min() keeps the subtraction
    // from wrapping once held_ exceeds the limit.
    if (held_ > 0 && bytes > limit_ - std::min(held_, limit_)) return false;
    held_ += bytes;
    return true;
}

void ByteBudget::hold(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ += bytes;
}

void ByteBudget::release(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= std::min(bytes, held_);
    }
    room_.notify_all();
}

void ByteBudget::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    room_.notify_all();
}

std::size_t ByteBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace tessarin::base
