#include "ui/lsp/workspace_edits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/lsp/text_edits.h"
#include "editor/view/view_access.h"
#include "lsp/manager.h"
#include "text/paths.h"
#include "ui/documents/opening.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

// Edits waiting for a file that is still being read in pieces.
struct WaitingEdits {
    std::vector<std::pair<std::vector<lsp::TextEdit>, lsp::PositionEncoding>> groups;
    base::Connection loaded;
};
const base::ObjectSlot<WaitingEdits> WAITING_EDITS{"tessarin-waiting-edits"};

void apply_when_whole(TessarinEditorView* view, std::vector<lsp::TextEdit> edits,
                      lsp::PositionEncoding encoding) {
    WaitingEdits& waiting = WAITING_EDITS.get(view);
    waiting.groups.emplace_back(std::move(edits), encoding);
    if (waiting.loaded.connected()) return;
    base::WeakRef<TessarinEditorView> weak(view);
    waiting.loaded = editor::document(view).loaded.connect([weak] {
        auto v = weak.lock();
        if (!v) return;
        auto groups = std::move(WAITING_EDITS.get(v.get()).groups);
        WAITING_EDITS.reset(v.get());
        for (auto& [group, group_encoding] : groups) editor::apply_text_edits(v.get(), group, group_encoding);
    });
}

// Creates the file empty, never replacing anything and never following a
// link: its folder is judged again right before, so a link put in place
// after planning leads nowhere.
bool create_empty_file(const fs::path& path, const fs::path& root) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (!lsp::is_inside_root(path.parent_path(), root)) return false;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return false;
    if (!lsp::is_inside_root(path.parent_path(), root)) return false;
    base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    return bool(fd) && fd.close() == 0;
}

std::optional<int64_t> synced_version(lsp::LspManager* manager, TessarinEditorView* view) {
    if (!manager) return std::nullopt;
    auto served = editor::lsp_view(view);
    auto record = served ? manager->synced_document(*served) : nullptr;
    if (!record) return std::nullopt;
    return record->version;
}

}  // namespace

TessarinEditorView* document_view_for_path(MainWindow* window, const fs::path& path) {
    TabView* tabs = window ? tab_view_of(window) : nullptr;
    return tabs ? find_open_view(tabs, path) : nullptr;
}

DocumentVersions open_document_versions(MainWindow* window) {
    DocumentVersions versions;
    TabView* tabs = window ? tab_view_of(window) : nullptr;
    if (!tabs) return versions;
    for (const auto& view : views(tabs)) {
        const editor::Document& document = editor::document(view.get());
        if (document.file_path) versions.emplace(*document.file_path, document.version());
    }
    return versions;
}

bool changed_since(MainWindow* window, const lsp::WorkspaceEditPlan& plan, const DocumentVersions& versions) {
    for (const lsp::FileEdits& entry : plan.file_edits) {
        TessarinEditorView* view = document_view_for_path(window, entry.path);
        if (!view) continue;
        const editor::Document& document = editor::document(view);
        std::optional<uint64_t> before;
        for (const auto& [path, version] : versions)
            if (document.file_path && text::same_file(path, *document.file_path)) before = version;
        if (before ? *before != document.version() : editor::is_modified(view)) return true;
    }
    return false;
}

EditOutcome apply_plan_in_window(MainWindow* window, const lsp::WorkspaceEditPlan& plan, const fs::path& root,
                                 lsp::LspManager* manager) {
    EditOutcome outcome;
    TabView* tabs = window ? tab_view_of(window) : nullptr;
    if (!tabs) {
        for (const auto& entry : plan.file_edits) outcome.failed.push_back(entry.path);
        return outcome;
    }
    const auto current = current_path(tabs);
    std::vector<fs::path> not_opened;
    for (const fs::path& path : plan.creates)
        if (!create_empty_file(path, root)) outcome.failed.push_back(path);
    for (const lsp::FileEdits& entry : plan.file_edits) {
        TessarinEditorView* view = document_view_for_path(window, entry.path);
        if (!view) {
            open_path(window, entry.path);
            view = document_view_for_path(window, entry.path);
        }
        if (!view) {
            not_opened.push_back(entry.path);
            continue;
        }
        if (is_loading(view)) {
            // Nothing the server knows of yet, so no version to compare.
            apply_when_whole(view, entry.edits, plan.encoding);
            ++outcome.applied_groups;
            outcome.applied_edits += entry.edits.size();
            continue;
        }
        if (!entry.version.is_null()) {
            const auto version = synced_version(manager, view);
            if (!version || entry.version != nlohmann::json(*version)) {
                outcome.refused.push_back(entry.path);
                continue;
            }
        }
        if (!editor::apply_text_edits(view, entry.edits, plan.encoding)) {
            outcome.refused.push_back(entry.path);
            continue;
        }
        ++outcome.applied_groups;
        outcome.applied_edits += entry.edits.size();
    }
    outcome.failed.insert(outcome.failed.end(), not_opened.begin(), not_opened.end());
    if (current) focus_tab_for_path(tabs, *current);
    return outcome;
}

bool apply_edits_in_window(MainWindow* window, lsp::LspClient& client, const nlohmann::json& edit) {
    if (!window) return false;
    const auto plan = lsp::plan_workspace_edit(edit, client.capabilities().position_encoding, client.root());
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
    const EditOutcome outcome = apply_plan_in_window(window, plan, client.root(), lsp_service.get());
    return outcome.ok() && plan.skipped == 0;
}

}  // namespace tessarin::ui
