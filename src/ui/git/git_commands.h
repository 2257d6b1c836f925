#pragma once
// The change-marks feature of a window: each view gets its marks column and
// recomputes it when its document is loaded, saved or edited, and the Git
// menu's commands work on the hunks of the current view: Compare with Last
// Commit, Next Change, Previous Change and Revert Change.

#include <string_view>

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// A unified diff of the committed text against the current document in a
// new "diff" tab; a status message when there is no committed text or no
// change.
void compare_with_last_commit(TessarinMainWindow* window);
// Moves the cursor to the next (or previous) hunk, wrapping around.
void goto_git_change(TessarinMainWindow* window, bool forward);
// Puts back the committed lines of the hunk under the cursor, as one undo
// step. Recomputes first when an edit is still waiting to be compared.
void revert_git_change(TessarinMainWindow* window);
// Shows `text` in a new tab titled `title` with the "diff" language: a
// read-only result, unmodified, that closes without a question.
void open_diff_tab(TessarinMainWindow* window, std::string_view title, std::string_view text);

Feature git_commands_feature();

}  // namespace tessarin::ui
