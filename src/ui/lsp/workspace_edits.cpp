#include "ui/lsp/workspace_edits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/lsp/text_edits.h"
#include "editor/view/view_access.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "text/codec.h"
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

// Whether a group's version rules it out: one named that is not the
// version the server was last sent.
bool stale_version(lsp::LspManager* manager, TessarinEditorView* view, const nlohmann::json& version) {
    if (version.is_null()) return false;
    const auto synced = synced_version(manager, view);
    return !synced || version != nlohmann::json(*synced);
}

std::string shown(const fs::path& path) {
    return base::make_valid_utf8(path.native());
}

bool readable_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// Whether the groups go into `text` one after the other, each placed in
// the text the ones before it leave.
bool fit_in_turn(const std::string& text, const std::vector<const lsp::FileEdits*>& groups,
                 lsp::PositionEncoding encoding) {
    auto scratch = base::adopt_ref(gtk_text_buffer_new(nullptr));
    gtk_text_buffer_set_text(scratch.get(), text.data(), int(text.size()));
    for (const lsp::FileEdits* group : groups)
        if (!editor::apply_text_edits(scratch.get(), group->edits, encoding)) return false;
    return true;
}

// The text a closed file would open with.
struct ClosedText {
    // False for a file that would not open: not there, not a regular file,
    // unreadable, binary or not text.
    bool opens = true;
    // Too large to read on the main thread: a worker reads it once opened.
    bool large = false;
    std::string text;
};

// Read and decoded as an open reads and decodes it; empty for a file the
// edit creates.
ClosedText closed_file_text(const fs::path& path, bool created) {
    ClosedText out;
    struct stat st {};
    if (created && ::lstat(path.c_str(), &st) != 0) return out;
    out.opens = false;
    if (!readable_file(path)) return out;
    if (::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) > BACKGROUND_LOAD_BYTES) {
        out.opens = out.large = true;
        return out;
    }
    auto contents = read_file_with_state(path);
    if (!contents) return out;
    auto decoded = text::decode_text(contents->bytes);
    if (!decoded) return out;
    out.opens = true;
    out.text = std::move(decoded->text);
    return out;
}

// Creates the plan's new files; when one cannot be made, the ones made
// here are removed again and it is named.
std::optional<fs::path> create_all_or_none(const lsp::WorkspaceEditPlan& plan, const fs::path& root) {
    std::vector<fs::path> made;
    for (const fs::path& path : plan.creates) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) continue;
        if (create_empty_file(path, root)) {
            made.push_back(path);
            continue;
        }
        for (const fs::path& undo : made) ::unlink(undo.c_str());
        return path;
    }
    return std::nullopt;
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
        if (stale_version(manager, view, entry.version)) {
            outcome.refused.push_back(entry.path);
            continue;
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

std::optional<std::string> why_not_whole(MainWindow* window, const lsp::WorkspaceEditPlan& plan,
                                         lsp::LspManager* manager) {
    if (plan.skipped > 0) return plan.skip_reason;
    std::vector<const fs::path*> checked;
    for (const lsp::FileEdits& entry : plan.file_edits) {
        const bool again = std::any_of(checked.begin(), checked.end(), [&](const fs::path* seen) {
            return text::same_file(*seen, entry.path);
        });
        if (again) continue;
        checked.push_back(&entry.path);
        // Every group for this file, in the order they go in: a later one is
        // placed in the text the earlier ones leave.
        std::vector<const lsp::FileEdits*> groups;
        for (const lsp::FileEdits& other : plan.file_edits)
            if (text::same_file(other.path, entry.path)) groups.push_back(&other);
        const auto not_fitting = [&] {
            return fmt::format("the changes to {} overlap or do not fit its text", shown(entry.path));
        };
        TessarinEditorView* view = document_view_for_path(window, entry.path);
        if (!view) {
            const bool created =
                std::any_of(plan.creates.begin(), plan.creates.end(),
                            [&](const fs::path& path) { return text::same_file(path, entry.path); });
            const ClosedText closed = closed_file_text(entry.path, created);
            if (!closed.opens) return fmt::format("{} cannot be opened", shown(entry.path));
            // Its text is read by a worker once opened, long after the server
            // has its answer: changes that did not fit would be lost unsaid.
            if (closed.large)
                return fmt::format("{} is too large to check before it is open", shown(entry.path));
            if (!fit_in_turn(closed.text, groups, plan.encoding)) return not_fitting();
            continue;
        }
        // Its changes could be checked only against the whole text, after
        // the server has its answer.
        if (is_loading(view)) return fmt::format("{} is still being read", shown(entry.path));
        if (stale_version(manager, view, entry.version))
            return fmt::format("{} changed since the server made its changes", shown(entry.path));
        const bool fit = groups.size() == 1 ? editor::text_edits_fit(view, entry.edits, plan.encoding)
                                            : fit_in_turn(editor::document_text(view), groups, plan.encoding);
        if (!fit) return not_fitting();
    }
    return std::nullopt;
}

lsp::EditApplied apply_edits_in_window(MainWindow* window, lsp::LspClient& client,
                                       const nlohmann::json& edit) {
    if (!window) return tl::unexpected(std::string(lsp::NOT_APPLIED_TEXT));
    const auto plan = lsp::plan_workspace_edit(edit, client.capabilities().position_encoding, client.root());
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
    auto refuse = [&](std::string reason) -> lsp::EditApplied {
        show_status_message(window, fmt::format("{}'s changes were not made: {}", client.name(), reason));
        return tl::unexpected(std::move(reason));
    };
    if (auto reason = why_not_whole(window, plan, lsp_service.get())) return refuse(std::move(*reason));
    if (auto failed = create_all_or_none(plan, client.root()))
        return refuse(fmt::format("{} could not be created", shown(*failed)));
    TabView* tabs = tab_view_of(window);
    if (!tabs) return refuse(std::string(lsp::NOT_APPLIED_TEXT));
    const auto current = current_path(tabs);
    // The closed files are opened and everything is checked once more
    // against the texts as opened, before any document changes: a file can
    // change on disk after the first check.
    std::vector<base::Ref<TessarinEditorView>> opened_here;
    const auto give_back = [&](std::string reason) {
        for (const auto& view : opened_here) remove_view(tabs, GTK_WIDGET(view.get()));
        if (current) focus_tab_for_path(tabs, *current);
        return refuse(std::move(reason));
    };
    for (const lsp::FileEdits& entry : plan.file_edits) {
        if (document_view_for_path(window, entry.path)) continue;
        open_path(window, entry.path);
        TessarinEditorView* view = document_view_for_path(window, entry.path);
        if (!view) return give_back(fmt::format("{} cannot be opened", shown(entry.path)));
        opened_here.push_back(base::take_ref(view));
    }
    if (auto reason = why_not_whole(window, plan, lsp_service.get())) return give_back(std::move(*reason));
    const EditOutcome outcome = apply_plan_in_window(window, plan, client.root(), lsp_service.get());
    if (current) focus_tab_for_path(tabs, *current);
    if (outcome.ok()) return {};
    // Checked above against the texts as they are; only what goes wrong as
    // it goes in comes here.
    if (!outcome.failed.empty())
        return refuse(fmt::format("{} cannot be opened", shown(outcome.failed.front())));
    return refuse(
        fmt::format("the changes to {} overlap or do not fit its text", shown(outcome.refused.front())));
}

}  // namespace tessarin::ui
