#pragma once
// Main-loop helpers: restartable timeouts, posting to the main thread, and
// running a job on a GIO task thread with its result handed back.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/cancellable.h"
#include "base/executor.h"
#include "base/result.h"
#include "base/signal.h"

namespace tessarin::base {

// A one-shot or repeating main-loop timeout that removes its source when
// stopped, restarted or destroyed. Restarting is how debouncing is done.
class Timeout {
public:
    Timeout() = default;
    Timeout(const Timeout&) = delete;
    Timeout& operator=(const Timeout&) = delete;
    ~Timeout() { stop(); }

    // Runs `fn` once after `ms` milliseconds; a pending run is cancelled first.
    void start(guint ms, std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);
    // Runs `fn` every `ms` milliseconds while it returns true.
    void start_repeating(guint ms, std::function<bool()> fn, int priority = G_PRIORITY_DEFAULT);
    void stop();
    bool active() const { return source_id_ != 0; }

    struct Slot;

private:
    guint source_id_ = 0;
    std::shared_ptr<Slot> slot_;
};

// Runs `fn` on the thread that owns the default main context (the GTK main
// thread), at the given priority. Called from the thread that owns the
// context (the main thread inside an iteration), the function runs at once;
// otherwise it is queued.
void post_to_main(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

// Queues `fn` on the default main context from any thread; never runs it at once.
void queue_on_main(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

// Runs `fn` once on the default main context after `ms` milliseconds. Nothing
// can call it off, so `fn` holds weakly whatever may be gone by then; for a
// delay an owner may cancel or restart, use a Timeout.
void run_after(guint ms, std::function<void()> fn, int priority = G_PRIORITY_DEFAULT);

namespace detail {
// Runs `job` on a worker of `pool`, then `done` on the calling thread's
// context: with success, with the failure of a job that threw (the
// exception is logged as well), or with ErrorKind::Cancelled when `token`
// was cancelled before the job started (the job is then skipped).
void run_task(std::function<void()> job, std::function<void(Status)> done, Pool pool = Pool::Long,
              Cancellable token = {});
}  // namespace detail

// Runs `job` on a worker of `pool` and then `done(result)` on the thread
// that called run_in_thread (its thread-default main context). A job that
// throws hands `done` a failure naming the exception instead of a value; a
// job whose token was cancelled before it started is skipped.
template <typename T>
void run_in_thread(std::function<T()> job, std::function<void(Result<T>)> done, Pool pool = Pool::Long,
                   Cancellable token = {}) {
    auto value = std::make_shared<std::optional<T>>();
    detail::run_task([job = std::move(job), value]() { value->emplace(job()); },
                     [done = std::move(done), value](Status ran) {
                         if (!ran || !*value) {
                             done(tl::unexpected<Error>(ran ? Error("The job gave no result") : ran.error()));
                             return;
                         }
                         done(std::move(**value));
                     },
                     pool, std::move(token));
}

// The same for a job without a result: `done` learns whether it ran through.
inline void run_in_thread(std::function<void()> job, std::function<void(Status)> done, Pool pool = Pool::Long,
                          Cancellable token = {}) {
    detail::run_task(std::move(job), std::move(done), pool, std::move(token));
}

}  // namespace tessarin::base
