#pragma once
// Edits made while a hold is on are told as one change when the last hold
// ends: the range spanning them all, start and removed in the text before
// the first, inserted in the text after the last. An edit at many places at
// once (every caret, an undo of such an edit) so tells its listeners once.
// The hold is kept on the object that owns the listeners (an editor view).

#include <glib-object.h>

#include <cstdint>
#include <optional>

namespace tessarin::editor {

struct HeldRange {
    uint32_t start = 0;
    uint32_t removed = 0;
    uint32_t inserted = 0;

    bool operator==(const HeldRange&) const = default;
};

void begin_change_hold(GObject* owner);
// Ends one hold; the range of the edits held, when this was the last hold
// and any edit was made.
std::optional<HeldRange> end_change_hold(GObject* owner);

// Whether a hold is on: a listener of the buffer's own signals can then
// leave its work to the one change told when the hold ends.
bool change_held(GObject* owner);

// Takes an edit into the range held on `owner`: false (nothing taken) when
// no hold is on.
bool hold_change(GObject* owner, uint32_t start, uint32_t removed, uint32_t inserted);

// The range spanning `held` and a later edit of the text it left.
HeldRange merge_change(const HeldRange& held, uint32_t start, uint32_t removed, uint32_t inserted);

}  // namespace tessarin::editor
