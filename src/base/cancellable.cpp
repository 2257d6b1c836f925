/*
 * Copies of a token share one State, whose mutex orders registration, unregistration and
 * cancellation. A callback stays in the map under its id until its hook erases it or cancel()
 * takes the whole map; one registered after that runs at once. A child has a State of its own and
 * a callback in its parent, so cancellation travels down and not back up.
 */
#include "base/cancellable.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tessarin::base {

struct Cancellable::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    unsigned long next_id = 1;
    std::map<unsigned long, std::function<void()>> callbacks;
    // A child's link to its parent: unregistered when the child goes.
    CancelHook parent_hook;
};

namespace {

void unregister_callback(const std::shared_ptr<void>& opaque, unsigned long id) {
    auto state = std::static_pointer_cast<Cancellable::State>(opaque);
    std::lock_guard lock(state->mutex);
    state->callbacks.erase(id);
}

}  // namespace

CancelHook::CancelHook(CancelHook&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)), unregister_(other.unregister_) {}

CancelHook& CancelHook::operator=(CancelHook&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
        unregister_ = other.unregister_;
    }
    return *this;
}

CancelHook::~CancelHook() {
    reset();
}

void CancelHook::reset() {
    // Id 0 marks an empty hook, as next_id starts at 1; the weak state lets a hook outlive its
    // token.
    if (id_ != 0 && unregister_)
        if (auto state = state_.lock()) unregister_(state, id_);
    state_.reset();
    id_ = 0;
}

Cancellable::Cancellable() : state_(std::make_shared<State>()) {}

void Cancellable::cancel() const {
    std::map<unsigned long, std::function<void()>> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) return;
        // Emptying the map under the lock and running the callbacks after it is released lets a
        // callback reset a hook or register on this token without deadlocking on the mutex.
        callbacks.swap(state_->callbacks);
    }
    for (auto& [id, fn] : callbacks) fn();
}

bool Cancellable::is_cancelled() const {
    return state_->cancelled.load();
}

CancelHook Cancellable::on_cancel(std::function<void()> fn) const {
    CancelHook hook;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            hook.id_ = state_->next_id++;
            hook.state_ = state_;
            hook.unregister_ = &unregister_callback;
            state_->callbacks.emplace(hook.id_, std::move(fn));
            return hook;
        }
    }
    fn();
    return hook;
}

bool Cancellable::run_unless_cancelled(const std::function<void()>& commit) const {
    // cancel() sets the flag under the same lock.
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled.load()) return false;
    commit();
    return true;
}

Cancellable Cancellable::child() const {
    Cancellable child;
    // The parent's map keeps the callback below, so a strong pointer in it would keep a dropped
    // child's state, and the hook that unregisters it, alive until the parent is cancelled or
    // goes.
    std::weak_ptr<State> weak = child.state_;
    CancelHook link = on_cancel([weak]() {
        if (auto state = weak.lock()) {
            Cancellable token;
            token.state_ = std::move(state);
            token.cancel();
        }
    });
    child.state_->parent_hook = std::move(link);
    return child;
}

}  // namespace tessarin::base
