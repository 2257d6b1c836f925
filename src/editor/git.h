#pragma once
// The per-view Git state behind the change marks and the blame column, kept
// on the view. A refresh counts itself and forgets what it cached.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

struct GitState {
    // Bumped by every refresh, so a late background answer can tell it is stale.
    std::uint64_t generation = 0;
    // The change marks are on (the setting `git_changes`).
    bool enabled = false;
    // The file's committed text, cached for recomputing marks while typing.
    std::optional<std::string> committed_text;
    // Whether the blame column is shown.
    bool blame_visible = false;
    // Installed by the window: called with a commit id clicked in the blame column.
    std::function<void(const std::string&)> commit_clicked;
    // Installed by the view's owner: called after the change marks were recomputed.
    std::function<void()> marks_recomputed;
};

// The view's Git state; made with the marks off.
GitState& git_state(TessarinEditorView* view);

// Bumps the generation; with the marks off or no file, drops the cached
// committed text.
void refresh_git_marks(GitState& state, bool has_file);

}  // namespace tessarin::editor
