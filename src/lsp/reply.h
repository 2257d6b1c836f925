#pragma once
// The reply to one request, seen from both ends: the one-shot callback the
// client keeps among its pending requests, and the awaitable the caller of
// the request holds. A callback thrown away unanswered resolves its reply
// to "no answer", so no caller waits for a reply that cannot come.

#include <functional>
#include <memory>
#include <string>

#include "lsp/messages.h"

namespace tessarin::lsp {

// Called at most once with the reply of one request. Destroyed without
// being called, it calls its function with "no answer" on a later turn of
// the main loop (never inside the destruction, which may be a client's).
class ReplyCallback {
public:
    using Fn = std::function<void(ReplyOutcome)>;
    ReplyCallback() = default;
    explicit ReplyCallback(Fn fn) : fn_(std::move(fn)) {}
    ReplyCallback(ReplyCallback&& other) noexcept = default;
    ReplyCallback& operator=(ReplyCallback&& other) noexcept;
    ReplyCallback(const ReplyCallback&) = delete;
    ReplyCallback& operator=(const ReplyCallback&) = delete;
    ~ReplyCallback();

    // Delivers the reply; a second call does nothing.
    void operator()(ReplyOutcome outcome);
    explicit operator bool() const { return bool(fn_); }

private:
    void abandon();
    Fn fn_;
};

// What a request gives its caller: the reply once it comes.
class Reply {
public:
    // A reply and the callback that resolves it.
    static std::pair<Reply, ReplyCallback> make();
    // A reply resolved already.
    static Reply resolved(ReplyOutcome outcome);

    bool ready() const;

    struct State;

private:
    friend void await_response(const Reply& reply, std::function<void(ReplyOutcome)> done);
    std::shared_ptr<State> state_;
};

// Runs `done` once with the reply: as it arrives on the main loop, or on
// the next turn of the loop when it has arrived already. Only the first
// `done` given for a reply is kept.
void await_response(const Reply& reply, std::function<void(ReplyOutcome)> done);

}  // namespace tessarin::lsp
