/*
 * Keeps one Git state per view in a named object slot, which refreshes then update in place.
 */
#include "editor/git.h"

#include "base/gobject.h"

namespace tessarin::editor {

namespace {
const base::ObjectSlot<GitState> GIT_STATE{"tessarin-git-state"};
}  // namespace

GitState& git_state(TessarinEditorView* view) {
    return GIT_STATE.get(view);
}

void refresh_git_marks(GitState& state, bool has_file) {
    // Counted even with the marks off or no file, so answers to earlier requests become stale then
    // too.
    ++state.generation;
    if (!state.enabled || !has_file) state.committed_text.reset();
}

}  // namespace tessarin::editor
