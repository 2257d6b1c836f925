#pragma once
// The one cancellation token for work that runs away from the caller: a
// job on a worker, a child process, a file being loaded. Copies share one
// state; whoever holds a copy may cancel, and every holder sees it.

#include <functional>
#include <memory>

namespace tessarin::base {

class Cancellable;

// A callback registered with Cancellable::on_cancel; destroying the handle
// unregisters it (a callback already running finishes first).
class CancelHook {
public:
    CancelHook() = default;
    CancelHook(CancelHook&& other) noexcept;
    CancelHook& operator=(CancelHook&& other) noexcept;
    CancelHook(const CancelHook&) = delete;
    CancelHook& operator=(const CancelHook&) = delete;
    ~CancelHook();
    void reset();

private:
    friend class Cancellable;
    std::weak_ptr<void> state_;
    unsigned long id_ = 0;
    void (*unregister_)(const std::shared_ptr<void>&, unsigned long) = nullptr;
};

class Cancellable {
public:
    Cancellable();

    // Cancels the token and, once, every callback and child token. Any
    // thread may call it; the callbacks run on the calling thread.
    void cancel() const;
    bool is_cancelled() const;

    // Runs `fn` when the token is cancelled, or at once when it already
    // is. `fn` must not throw.
    [[nodiscard]] CancelHook on_cancel(std::function<void()> fn) const;

    // A token that is cancelled with this one but may also be cancelled on
    // its own without touching this one.
    Cancellable child() const;

    // Runs `commit` unless the token is cancelled, and gives whether it ran.
    // A cancel() that has returned either came first or waited for `commit`
    // to finish, so whoever cancels may undo what a commit did. `commit`
    // must not use this token.
    bool run_unless_cancelled(const std::function<void()>& commit) const;

    // Copies share one state; the same state is the same token.
    bool operator==(const Cancellable& other) const = default;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tessarin::base
