/*
 * Supplies GLib timer sources that compare their due time with a counter instead of the real time.
 * New sources are listed in a shared State, advance() steps the counter from one due time to the
 * next and drains the main context at each stop, and finalizing a source takes it off the list.
 * There is no locking, so clock, timers and context belong on one thread.
 */
#include "support/manual_clock.h"

#include <algorithm>
#include <optional>
#include <set>

#include "support/home.h"

namespace tessarin::test {

namespace {

// GLib allocates this as raw memory and treats it as a GSource, so source must come first, and
// state is a plain pointer to a heap shared_ptr because no constructor runs.
struct ManualSource {
    GSource source;
    std::shared_ptr<ManualClock::State>* state;
    gint64 due;
    guint interval;
};

}  // namespace

struct ManualClock::State {
    gint64 now = 0;
    std::set<ManualSource*> live;
};

namespace {

bool is_due(GSource* source) {
    auto* s = reinterpret_cast<ManualSource*>(source);
    return s->due <= (*s->state)->now;
}

gboolean manual_prepare(GSource* source, gint* timeout) {
    // Real time never makes it ready; advance() iterates the context itself.
    *timeout = -1;
    return is_due(source);
}

gboolean manual_check(GSource* source) {
    return is_due(source);
}

gboolean manual_dispatch(GSource* source, GSourceFunc callback, gpointer data) {
    auto* s = reinterpret_cast<ManualSource*>(source);
    if (!callback) return G_SOURCE_REMOVE;
    const gboolean again = callback(data);
    if (again) s->due = (*s->state)->now + s->interval;
    return again;
}

void manual_finalize(GSource* source) {
    auto* s = reinterpret_cast<ManualSource*>(source);
    (*s->state)->live.erase(s);
    // Each source holds its own share of the State, so a source may outlive the clock.
    delete s->state;
}

GSourceFuncs MANUAL_FUNCS = {manual_prepare,  manual_check, manual_dispatch,
                             manual_finalize, nullptr,      nullptr};

}  // namespace

ManualClock::ManualClock() : state_(std::make_shared<State>()) {
    base::set_timer_clock(this);
}

ManualClock::~ManualClock() {
    base::set_timer_clock(nullptr);
    // Waiting timers stay attached but can no longer fall due.
    state_->now = G_MININT64;
}

GSource* ManualClock::timeout_source(guint ms) {
    GSource* source = g_source_new(&MANUAL_FUNCS, sizeof(ManualSource));
    auto* s = reinterpret_cast<ManualSource*>(source);
    s->state = new std::shared_ptr<State>(state_);
    s->due = state_->now + ms;
    s->interval = ms;
    state_->live.insert(s);
    return source;
}

void ManualClock::advance(std::chrono::milliseconds by) {
    const gint64 target = state_->now + by.count();
    // With now at 0, a repeating 100 ms timer and advance(250), the stops are 100 and 200; the
    // timer is then due at 300, so the loop ends and now becomes 250.
    for (;;) {
        // Runs what is due now; a timer re-armed by its callback lies ahead.
        drain_main_context();
        // A destroyed source stays in live until its last reference goes, so the search has to
        // skip it.
        std::optional<gint64> next;
        for (ManualSource* s : state_->live)
            if (!g_source_is_destroyed(&s->source) && s->due > state_->now && s->due <= target)
                next = std::min(next.value_or(s->due), s->due);
        if (!next) break;
        state_->now = *next;
    }
    state_->now = target;
    drain_main_context();
}

size_t ManualClock::pending() const {
    return size_t(std::count_if(state_->live.begin(), state_->live.end(),
                                [](ManualSource* s) { return !g_source_is_destroyed(&s->source); }));
}

}  // namespace tessarin::test
