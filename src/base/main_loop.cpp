#include "base/main_loop.h"

#include "base/clock.h"
#include "base/log.h"

namespace tessarin::base {

namespace {
TESSARIN_LOGGER(log, "tessarin::base::main_loop");
}  // namespace

void report_callback_exception(const char* where) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        log().error("Exception in {}: {}", where, e.what());
    } catch (...) {
        log().error("Unknown exception in {}", where);
    }
}

struct Timeout::Slot {
    Timeout* owner = nullptr;
    std::function<bool()> fn;
    bool once = false;

    static gboolean fire(gpointer data);
};

gboolean Timeout::Slot::fire(gpointer data) {
    auto* slot = static_cast<std::shared_ptr<Timeout::Slot>*>(data);
    std::shared_ptr<Timeout::Slot> keep = *slot;  // the callback may restart or destroy the owner
    // A one-shot timeout is no longer pending while its callback runs, so
    // the callback may start it again.
    if (keep->once && keep->owner) keep->owner->source_id_ = 0;
    bool again = false;
    try {
        again = keep->fn();
    } catch (...) {
        report_callback_exception("timeout");
    }
    // A source that ends by itself must not be removed again by stop().
    if (!again && keep->owner) keep->owner->source_id_ = 0;
    return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

namespace {

void timeout_destroy(gpointer data) {
    auto* slot = static_cast<std::shared_ptr<Timeout::Slot>*>(data);
    delete slot;
}

}  // namespace

void Timeout::start(guint ms, std::function<void()> fn, int priority) {
    start_repeating(
        ms,
        [fn = std::move(fn)]() {
            fn();
            return false;
        },
        priority);
    slot_->once = true;
}

void Timeout::start_repeating(guint ms, std::function<bool()> fn, int priority) {
    stop();
    slot_ = std::make_shared<Slot>();
    slot_->owner = this;
    slot_->fn = std::move(fn);
    auto* data = new std::shared_ptr<Slot>(slot_);
    GSource* source = new_timeout_source(ms);
    g_source_set_priority(source, priority);
    g_source_set_callback(source, &Slot::fire, data, &timeout_destroy);
    source_id_ = g_source_attach(source, nullptr);
    g_source_unref(source);
}

void Timeout::stop() {
    if (slot_) slot_->owner = nullptr;
    if (source_id_ != 0) {
        g_source_remove(source_id_);
        source_id_ = 0;
    }
    slot_.reset();
}

namespace {

struct Posted {
    std::function<void()> fn;
};

gboolean posted_run(gpointer data) {
    auto* p = static_cast<Posted*>(data);
    try {
        p->fn();
    } catch (...) {
        report_callback_exception("posted function");
    }
    return G_SOURCE_REMOVE;
}

void posted_free(gpointer data) {
    delete static_cast<Posted*>(data);
}

}  // namespace

void post_to_main(std::function<void()> fn, int priority) {
    // g_main_context_invoke would also run `fn` at once on a worker that
    // happens to acquire the context while the main thread is between
    // iterations; only the owner may skip the queue.
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    queue_on_main(std::move(fn), priority);
}

void run_after(guint ms, std::function<void()> fn, int priority) {
    GSource* source = new_timeout_source(ms);
    g_source_set_priority(source, priority);
    g_source_set_callback(source, &posted_run, new Posted{std::move(fn)}, &posted_free);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void queue_on_main(std::function<void()> fn, int priority) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(source, &posted_run, new Posted{std::move(fn)}, &posted_free);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

namespace detail {

namespace {

// The text of the exception being handled; call only inside a catch block.
std::string current_exception_text() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace

void run_task(std::function<void()> job, std::function<void(Status)> done, Pool pool, Cancellable token) {
    GMainContext* context = g_main_context_ref_thread_default();
    auto counted = std::make_shared<JobInFlight>();
    submit_job(pool, [job = std::move(job), done = std::move(done), context, token, counted]() mutable {
        Status ran;
        if (token.is_cancelled()) {
            ran = fail(ErrorKind::Cancelled, "The job was cancelled");
        } else {
            try {
                job();
            } catch (...) {
                report_callback_exception("worker job");
                ran = fail("The background job failed: " + current_exception_text());
            }
        }
        // The job's captures go on the worker; only `done` travels back.
        job = nullptr;
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &posted_run,
                              new Posted{[done = std::move(done), ran = std::move(ran),
                                          counted = std::move(counted)]() mutable {
                                  done(ran);
                                  // What `done` captured goes before the job counts as handed back.
                                  done = nullptr;
                                  counted.reset();
                              }},
                              &posted_free);
        g_source_attach(source, context);
        g_source_unref(source);
        g_main_context_unref(context);
    });
}

}  // namespace detail

}  // namespace tessarin::base
