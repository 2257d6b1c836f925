#include "editor/git.h"

namespace tessarin::editor {

void refresh_git_marks(GitState& state, bool has_file) {
    ++state.generation;
    if (!state.enabled || !has_file) state.committed_text.reset();
}

}  // namespace tessarin::editor
