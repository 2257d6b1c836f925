#pragma once
// Quick Fix…: the code actions the document's server offers at the cursor
// or for the selection, in a popover at the cursor; the chosen one is
// resolved when the server wants that, its edit applied and its command run.

#include <optional>
#include <string>
#include <vector>

#include "lsp/code_actions.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/lsp/workspace_edits.h"

namespace tessarin::ui {

// Above this many actions the list scrolls.
inline constexpr size_t CODE_ACTION_ROWS_UNSCROLLED = 12;

// `win.quick-fix`.
void show_code_actions(MainWindow* window);
void request_code_actions(TessarinEditorView* view, MainWindow* window);

// Builds and pops up the list at the cursor of the view's text; gives the
// popover. `versions` are the open documents' when the actions were asked
// for: an action's edit is refused once a document it touches changed.
GtkPopover* show_code_action_popover(TessarinEditorView* view, MainWindow* window,
                                     std::vector<lsp::CodeAction> actions, DocumentVersions versions);

// Carries out the chosen action; its outcome (if any) goes to the status bar.
void apply_code_action(lsp::CodeAction action, TessarinEditorView* view, MainWindow* window,
                       DocumentVersions versions);

// Whether the action is resolved before it is carried out: it has no edit,
// has "data" or no command, and the server resolves actions.
bool needs_resolve(const lsp::CodeAction& action, bool server_resolves);

Feature code_actions_feature();

}  // namespace tessarin::ui
