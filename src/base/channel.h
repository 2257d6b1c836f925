#pragma once
// An unbounded channel from one thread to another, mostly from a worker to
// the main thread. The receiver either takes what waits (try_receive),
// blocks for it on a worker thread (receive) or watches the channel:
// then a send wakes the receiver's main context, which hands the values to
// the watcher in bursts of bounded length, so an idle loop is never woken
// for nothing and a flood never stalls it. Either end going away closes
// it: a send after the receiver is gone fails, and the receiver learns
// that the sender ended once everything sent is taken.

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tessarin::base {

void report_callback_exception(const char* where) noexcept;

namespace detail {

template <typename T>
struct ChannelWatch {
    std::function<void(T)> on_value;
    std::function<void()> on_closed;
    std::chrono::microseconds budget;
    int priority;
};

template <typename T>
struct ChannelState : std::enable_shared_from_this<ChannelState<T>> {
    std::mutex mutex;
    // Wakes a receiver blocked in Receiver::receive.
    std::condition_variable ready;
    std::deque<T> queue;
    bool sender_open = true;
    bool receiver_open = true;
    // Set while a wake-up is queued or a burst runs; a send then adds to
    // the queue only.
    bool wake_pending = false;
    bool closed_reported = false;
    std::shared_ptr<ChannelWatch<T>> watch;
    GMainContext* context = nullptr;

    ~ChannelState() {
        if (context) g_main_context_unref(context);
    }

    // Called with the mutex held: true when the caller must queue a wake-up
    // (after letting go of the mutex).
    bool needs_wake() {
        if (!watch || wake_pending || !receiver_open) return false;
        wake_pending = true;
        return true;
    }

    void queue_wake() {
        auto* keep = new std::shared_ptr<ChannelState>(this->shared_from_this());
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, watch_priority());
        g_source_set_callback(source, &ChannelState::burst, keep, [](gpointer data) {
            delete static_cast<std::shared_ptr<ChannelState>*>(data);
        });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    int watch_priority() {
        std::lock_guard lock(mutex);
        return watch ? watch->priority : G_PRIORITY_DEFAULT_IDLE;
    }

    static gboolean burst(gpointer data) {
        auto& state = **static_cast<std::shared_ptr<ChannelState>*>(data);
        std::shared_ptr<ChannelWatch<T>> watch;
        {
            std::lock_guard lock(state.mutex);
            watch = state.watch;
            if (!watch || !state.receiver_open) {
                state.wake_pending = false;
                return G_SOURCE_REMOVE;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + watch->budget;
        for (;;) {
            std::optional<T> value;
            bool report_closed = false;
            {
                std::lock_guard lock(state.mutex);
                if (!state.receiver_open) {
                    state.wake_pending = false;
                    return G_SOURCE_REMOVE;
                }
                if (state.queue.empty()) {
                    state.wake_pending = false;
                    if (!state.sender_open && !state.closed_reported) {
                        state.closed_reported = true;
                        report_closed = true;
                    }
                } else {
                    value.emplace(std::move(state.queue.front()));
                    state.queue.pop_front();
                }
            }
            if (!value) {
                if (report_closed && watch->on_closed) {
                    try {
                        watch->on_closed();
                    } catch (...) {
                        report_callback_exception("channel end");
                    }
                }
                return G_SOURCE_REMOVE;
            }
            try {
                watch->on_value(std::move(*value));
            } catch (...) {
                report_callback_exception("channel receiver");
            }
            // The rest waits for the next turn, after input and drawing.
            if (std::chrono::steady_clock::now() >= deadline) return G_SOURCE_CONTINUE;
        }
    }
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
        bool wake = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_open = false;
            wake = state_->needs_wake();
        }
        state_->ready.notify_all();
        if (wake) state_->queue_wake();
    }

    // False when the receiver is gone; the value is dropped then.
    bool send(T value) {
        bool wake = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_open) return false;
            state_->queue.push_back(std::move(value));
            wake = state_->needs_wake();
        }
        state_->ready.notify_one();
        if (wake) state_->queue_wake();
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
        std::deque<T> dropped;
        std::shared_ptr<detail::ChannelWatch<T>> watch;
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
        dropped.swap(state_->queue);
        watch.swap(state_->watch);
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

    // The oldest value, waiting for one while the sender lives; none once
    // everything sent is taken and the sender is gone. For a worker thread
    // that has nothing else to do: the main thread never blocks here.
    std::optional<T> receive() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [this] { return !state_->queue.empty() || !state_->sender_open; });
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

    // Hands every value to `on_value` on the calling thread's main context
    // (its thread-default one) soon after it is sent, and calls `on_closed`
    // once when the sender has ended and all is handed over. A burst runs
    // for at most `budget` before yielding to the loop. Both stop when the
    // receiver is destroyed, which either callback may do.
    void watch(std::function<void(T)> on_value, std::function<void()> on_closed = {},
               int priority = G_PRIORITY_DEFAULT_IDLE,
               std::chrono::microseconds budget = std::chrono::milliseconds(4)) {
        bool wake = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->context) state_->context = g_main_context_ref_thread_default();
            state_->watch = std::make_shared<detail::ChannelWatch<T>>(
                detail::ChannelWatch<T>{std::move(on_value), std::move(on_closed), budget, priority});
            if (!state_->queue.empty() || !state_->sender_open) wake = state_->needs_wake();
        }
        if (wake) state_->queue_wake();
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
