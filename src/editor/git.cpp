#include "editor/git.h"

#include <vector>

#include "base/gobject.h"

namespace tessarin::editor {

namespace {
const base::ObjectSlot<GitState> GIT_STATE{"tessarin-git-state"};

std::vector<std::function<bool()>>& listeners() {
    static thread_local std::vector<std::function<bool()>> list;
    return list;
}
}  // namespace

GitState& git_state(TessarinEditorView* view) {
    return GIT_STATE.get(view);
}

void refresh_git_marks(GitState& state, bool has_file) {
    ++state.generation;
    if (!state.enabled || !has_file) state.committed_text.reset();
}

void add_git_marks_listener(std::function<bool()> listener) {
    listeners().push_back(std::move(listener));
}

void notify_git_marks_listeners() {
    auto current = std::move(listeners());
    listeners().clear();
    std::vector<std::function<bool()>> kept;
    for (auto& listener : current)
        if (listener()) kept.push_back(std::move(listener));
    for (auto& added : listeners()) kept.push_back(std::move(added));
    listeners() = std::move(kept);
}

}  // namespace tessarin::editor
