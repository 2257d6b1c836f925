/*
 * Joins the callback that delivers a request's answer to the reply its caller waits on, through
 * one shared State. Reply::make gives both ends that State; the first outcome delivered stays. A
 * waiter already registered runs inside the delivery, while one registered later through
 * await_response is queued on the main loop.
 */
#include "lsp/reply.h"

#include <optional>

#include "base/main_loop.h"

namespace tessarin::lsp {

struct Reply::State {
    std::optional<ReplyOutcome> outcome;
    std::function<void(ReplyOutcome)> waiter;

    void resolve(ReplyOutcome value) {
        if (outcome) return;
        if (waiter) {
            // The waiter is detached and the outcome stored before the call, so code run by it
            // finds the reply ready and a nested resolve returns early.
            auto run = std::move(waiter);
            waiter = nullptr;
            outcome.emplace(value);
            run(std::move(value));
            return;
        }
        outcome.emplace(std::move(value));
    }
};

ReplyCallback& ReplyCallback::operator=(ReplyCallback&& other) noexcept {
    if (this != &other) {
        // The request this callback served before still gets its "no answer" before the new
        // function takes its place.
        abandon();
        fn_ = std::move(other.fn_);
        other.fn_ = nullptr;
    }
    return *this;
}

ReplyCallback::~ReplyCallback() {
    abandon();
}

void ReplyCallback::abandon() {
    if (!fn_) return;
    base::queue_on_main([fn = std::move(fn_)]() { fn(tl::unexpected(std::string("no answer"))); });
    fn_ = nullptr;
}

void ReplyCallback::operator()(ReplyOutcome outcome) {
    if (!fn_) return;
    // Emptied before the call, so the destructor has nothing left to abandon.
    auto fn = std::move(fn_);
    fn_ = nullptr;
    fn(std::move(outcome));
}

std::pair<Reply, ReplyCallback> Reply::make() {
    Reply reply;
    reply.state_ = std::make_shared<State>();
    ReplyCallback callback(
        [state = reply.state_](ReplyOutcome outcome) { state->resolve(std::move(outcome)); });
    return {std::move(reply), std::move(callback)};
}

Reply Reply::resolved(ReplyOutcome outcome) {
    Reply reply;
    reply.state_ = std::make_shared<State>();
    reply.state_->outcome.emplace(std::move(outcome));
    return reply;
}

bool Reply::ready() const {
    return state_ && state_->outcome.has_value();
}

void await_response(const Reply& reply, std::function<void(ReplyOutcome)> done) {
    auto state = reply.state_;
    if (!state || state->waiter) return;
    if (state->outcome) {
        base::queue_on_main([done = std::move(done), outcome = *state->outcome]() { done(outcome); });
        return;
    }
    state->waiter = std::move(done);
}

}  // namespace tessarin::lsp
