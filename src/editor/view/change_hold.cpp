/*
 * Keeps a nesting count and one spanning range on the owner object. begin_change_hold raises the
 * count, hold_change folds an edit into the range while the count is above zero, and the end that
 * brings it back to zero hands the range over and clears it for the next hold.
 */
#include "editor/view/change_hold.h"

#include <algorithm>

#include "base/gobject.h"

namespace tessarin::editor {

namespace {

struct Hold {
    uint32_t depth = 0;
    std::optional<HeldRange> range;
};

const base::ObjectSlot<Hold> HOLD{"tessarin-change-hold"};

}  // namespace

void begin_change_hold(GObject* owner) {
    if (owner) ++HOLD.get(owner).depth;
}

std::optional<HeldRange> end_change_hold(GObject* owner) {
    Hold* hold = owner ? HOLD.find(owner) : nullptr;
    // An end without a hold leaves the unsigned depth at zero instead of wrapping it round.
    if (!hold || hold->depth == 0 || --hold->depth > 0) return std::nullopt;
    std::optional<HeldRange> range = hold->range;
    hold->range.reset();
    return range;
}

bool change_held(GObject* owner) {
    const Hold* hold = owner ? HOLD.find(owner) : nullptr;
    return hold && hold->depth > 0;
}

bool hold_change(GObject* owner, uint32_t start, uint32_t removed, uint32_t inserted) {
    Hold* hold = owner ? HOLD.find(owner) : nullptr;
    if (!hold || hold->depth == 0) return false;
    hold->range = hold->range ? merge_change(*hold->range, start, removed, inserted)
                              : HeldRange{start, removed, inserted};
    return true;
}

HeldRange merge_change(const HeldRange& held, uint32_t start, uint32_t removed, uint32_t inserted) {
    // The held range [a, b) of the text as it is now grows to take in the
    // edit's range; text between the two counts as removed and inserted.
    const uint64_t a = held.start;
    const uint64_t b = a + held.inserted;
    const uint64_t lo = std::min<uint64_t>(a, start);
    const uint64_t hi = std::max<uint64_t>(b, uint64_t(start) + removed);
    // Held {10, 0, 5} and a later edit at 20 removing 2 and inserting 1 give lo 10 and hi 22, so
    // {10, 7, 11}.
    return HeldRange{static_cast<uint32_t>(lo), static_cast<uint32_t>(held.removed + (a - lo) + (hi - b)),
                     static_cast<uint32_t>(hi - lo - removed + inserted)};
}

}  // namespace tessarin::editor
