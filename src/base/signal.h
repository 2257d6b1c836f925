#pragma once
// Lambda signal connection: the callable lives on the heap and is freed by
// the closure's destroy notify, so a handler never outlives its instance.
// And `Signal`: one event that several listeners hear, each listener held by
// a `Connection` handle that disconnects it when destroyed.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessarin::base {

// Logs an exception that escaped a callback; never lets it unwind through C.
void report_callback_exception(const char* where) noexcept;

namespace detail {

template <typename Sig>
struct Trampoline;

template <typename R, typename... A>
struct Trampoline<R(A...)> {
    using Fn = std::function<R(A...)>;

    static R call(A... args, gpointer data) noexcept {
        auto* fn = static_cast<Fn*>(data);
        try {
            return (*fn)(args...);
        } catch (...) {
            report_callback_exception("signal handler");
            if constexpr (!std::is_void_v<R>) return R{};
        }
    }
    static void destroy(gpointer data, GClosure*) { delete static_cast<Fn*>(data); }
};

}  // namespace detail

// connect<void(GtkButton*)>(button, "clicked", [](GtkButton*) { ... });
// The signature lists the signal's own arguments (instance first); the user
// data pointer is handled here.
template <typename Sig, typename F>
gulong connect(gpointer instance, const char* signal, F&& fn, bool after = false) {
    using T = detail::Trampoline<Sig>;
    auto* heap = new typename T::Fn(std::forward<F>(fn));
    return g_signal_connect_data(instance, signal, G_CALLBACK(&T::call), heap, &T::destroy,
                                 after ? G_CONNECT_AFTER : GConnectFlags(0));
}

// Ends one listener's connection when destroyed or when disconnect() is
// called; moving it moves the duty. An empty handle does nothing.
class Connection {
public:
    Connection() = default;
    // `end` runs once, on the first disconnect or at destruction.
    explicit Connection(std::function<void()> end) : end_(std::move(end)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    ~Connection() { disconnect(); }

    void disconnect() {
        if (auto end = std::exchange(end_, nullptr)) end();
    }
    bool connected() const { return bool(end_); }

private:
    std::function<void()> end_;
};

// signal.connect(fn) gives the handle that keeps `fn` listening; emit(args)
// calls every listener connected when the emission starts and still
// connected when its turn comes, in the order they connected. Listeners may
// connect and disconnect (themselves too) while it runs; an exception a
// listener throws is logged and the next listener still runs. The signal
// may go first: its handles then do nothing. Main thread only.
template <typename... Args>
class Signal {
public:
    using Listener = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(Listener listener) {
        prune(*slots_);
        auto slot = std::make_shared<Slot>();
        slot->listener = std::move(listener);
        slots_->push_back(slot);
        return Connection([weak = std::weak_ptr<Slot>(slot)] {
            if (auto s = weak.lock()) s->end();
        });
    }

    void emit(Args... args) {
        // Held here, so a listener may even destroy the signal.
        const auto all = slots_;
        // A copy: listeners connected meanwhile wait for the next emission.
        const auto slots = *all;
        for (const auto& slot : slots) {
            if (!slot->connected) continue;
            ++slot->running;
            try {
                slot->listener(args...);
            } catch (...) {
                report_callback_exception("signal listener");
            }
            if (--slot->running == 0 && !slot->connected) slot->listener = nullptr;
        }
        prune(*all);
    }

    // How many listeners are connected.
    size_t size() const {
        size_t n = 0;
        for (const auto& slot : *slots_) n += slot->connected ? 1 : 0;
        return n;
    }

private:
    struct Slot {
        Listener listener;
        bool connected = true;
        int running = 0;
        // What the listener holds goes at once, unless it is running now:
        // then when it returns.
        void end() {
            connected = false;
            if (running == 0) listener = nullptr;
        }
    };

    using Slots = std::vector<std::shared_ptr<Slot>>;

    static void prune(Slots& slots) {
        std::erase_if(slots, [](const std::shared_ptr<Slot>& s) { return !s->connected; });
    }

    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace tessarin::base
