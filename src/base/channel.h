#pragma once
// An unbounded channel from one worker thread to the main thread: the worker
// sends, a main-loop timer takes what is waiting without blocking. Either
// end going away closes it: a send after the receiver is gone fails, and the
// receiver learns that the sender ended once everything sent is taken.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tessarin::base {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    bool sender_open = true;
    bool receiver_open = true;
};
}  // namespace detail

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->sender_open = false;
    }

    // False when the receiver is gone; the value is dropped then.
    bool send(T value) {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_open) return false;
        state_->queue.push_back(std::move(value));
        return true;
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
        state_->queue.clear();
    }

    // The oldest value waiting; none when nothing waits.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        std::optional<T> value;
        if (state_->queue.empty()) return value;
        value.emplace(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    // True when nothing waits and nothing more can come.
    bool closed() {
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && !state_->sender_open;
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tessarin::base
