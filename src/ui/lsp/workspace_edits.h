#pragma once
// A planned workspace edit carried out in a window: new files created
// empty, every file's edits put into its document (files not open are
// opened in tabs and left unsaved), and the tab the user was in made
// current again. Also the window's side of a server's "workspace/applyEdit",
// and the check that keeps edits computed for an older text out.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lsp/messages.h"
#include "lsp/workspace_edit.h"
#include "ui/window/main_window.h"

namespace tessarin::lsp {
class LspClient;
class LspManager;
}  // namespace tessarin::lsp

namespace tessarin::ui {

// The window's open view of the same file (equal components, or the same
// file once resolved), first in tab order; null when no tab shows it.
TessarinEditorView* document_view_for_path(MainWindow* window, const std::filesystem::path& path);

// What applying a plan did.
struct EditOutcome {
    // Files that could not be created, then files that could not be opened.
    std::vector<std::filesystem::path> failed;
    // Files whose edits were refused: they overlap, or their document is
    // not at the version they were computed for.
    std::vector<std::filesystem::path> refused;
    // Groups whose edits went in (or will once their file is read whole),
    // and the edits of those groups.
    size_t applied_groups = 0;
    size_t applied_edits = 0;
    bool ok() const { return failed.empty() && refused.empty(); }
};

// Each open document's edit count, by path, taken when a request is sent.
using DocumentVersions = std::map<std::filesystem::path, uint64_t>;
DocumentVersions open_document_versions(MainWindow* window);

// Whether a document the plan edits changed after `versions` was taken: an
// open one whose count moved, or one opened since and edited.
bool changed_since(MainWindow* window, const lsp::WorkspaceEditPlan& plan, const DocumentVersions& versions);

// Creates the plan's files (a file that exists is left alone; nothing is
// created outside `root` even through a link placed after planning), then
// applies every group to its document, opening it when it is not open.
// A group whose non-null version differs from the version the manager
// last sent for that document is refused. The tab current before is made
// current again.
EditOutcome apply_plan_in_window(MainWindow* window, const lsp::WorkspaceEditPlan& plan,
                                 const std::filesystem::path& root, lsp::LspManager* manager);

// Why the plan cannot go into the window whole as it stands (an operation
// left out, a file that cannot be opened, a document at another version,
// edits that overlap or do not fit, a text not read whole: a closed file a
// worker would read or a document still being read); none when it can.
// Changes nothing.
std::optional<std::string> why_not_whole(MainWindow* window, const lsp::WorkspaceEditPlan& plan,
                                         lsp::LspManager* manager);

// The window's answer to "workspace/applyEdit": the whole edit, or none of
// it. Every part is checked before anything changes; when one cannot be
// made nothing is, the status says why and so does the answer.
lsp::EditApplied apply_edits_in_window(MainWindow* window, lsp::LspClient& client,
                                       const nlohmann::json& edit);

}  // namespace tessarin::ui
