/*
 * Turns a server's workspace edit into a plan of text edits and files to create, without writing
 * to disk. plan_workspace_edit collects the edits from "documentChanges" or "changes", then judges
 * the creations, and finally drops edits to files outside the root. What is left out is counted,
 * and only the first reason is kept, so the order of these steps decides which reason the user
 * sees. The disk is read to resolve links and find existing entries, so a plan reflects the moment
 * it was made.
 */
#include "lsp/workspace_edit.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "base/text.h"
#include "text/paths.h"

namespace tessarin::lsp {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// lstat looks at the link itself, so a dangling link counts as existing, where a check that
// follows links would report nothing there.
bool exists_unfollowed(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<fs::path> local_path(const json& uri) {
    if (!uri.is_string()) return std::nullopt;
    return uri_to_path(uri.get_ref<const std::string&>());
}

bool same_entry(const fs::path& a, const fs::path& b) {
    return a == b || text::same_components(a, b);
}

// A path is raw bytes on this platform and need not be UTF-8, while the messages must be.
std::string shown(const fs::path& path) {
    return base::make_valid_utf8(path.native());
}

std::string shown_uri(const json& uri) {
    return uri.is_string() ? base::make_valid_utf8(uri.get_ref<const std::string&>()) : "a document";
}

// The reason is a function so that its text is built only for the first omission. Returning early
// on a zero count matters too: the last caller's reason reads a path that is set only when
// something was dropped.
void leave_out(WorkspaceEditPlan& plan, uint64_t count, const std::function<std::string()>& reason) {
    if (count == 0) return;
    if (plan.skipped == 0) plan.skip_reason = reason();
    plan.skipped += count;
}

// Why a documentChanges entry that edits no local file is left out.
std::string left_out_change(const json& change) {
    const json& kind = member(change, "kind");
    if (kind == json("rename"))
        return fmt::format("renaming {} is not supported", shown_uri(member(change, "oldUri")));
    if (kind == json("delete"))
        return fmt::format("deleting {} is not supported", shown_uri(member(change, "uri")));
    const json& document = member(change, "textDocument");
    if (document.is_object())
        return fmt::format("{} is not a local file", shown_uri(member(document, "uri")));
    return "a change could not be read";
}

}  // namespace

std::vector<CreateOperation> create_operations(const json& document_changes) {
    std::vector<CreateOperation> out;
    if (!document_changes.is_array()) return out;
    for (const json& change : document_changes) {
        if (member(change, "kind") != json("create")) continue;
        auto path = local_path(member(change, "uri"));
        if (!path) continue;
        // Anything but a literal true counts as no overwrite, including a missing "options"
        // object.
        const json& overwrite = member(member(change, "options"), "overwrite");
        out.push_back({std::move(*path), overwrite.is_boolean() && overwrite.get<bool>()});
    }
    return out;
}

// Also answers for paths that do not exist yet, by judging the nearest ancestor that does. For
// /w/new/a.txt with only /w present, the climb ends at /w and the path is inside. Links are
// resolved, so a link within the root that leads elsewhere counts as outside. A root that cannot
// be resolved contains nothing.
bool is_inside_root(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::path canonical_root = fs::canonical(root, error);
    if (error) return false;
    if (path.empty() || path.native().front() != '/') return false;
    // The climb below removes names without interpreting them. With /w/new missing, /w/new/../../x
    // would climb to /w and pass as inside, although it names /x.
    for (const auto& part : path)
        if (part == "..") return false;
    fs::path current = path;
    while (true) {
        const fs::path canonical = fs::canonical(current, error);
        if (!error) return text::lies_within(canonical, canonical_root);
        // Something there that does not resolve (a dangling or looping link)
        // could lead anywhere once it does.
        if (exists_unfollowed(current)) return false;
        fs::path parent = current.parent_path();
        // The parent of "/" is "/" itself, so this ends the loop.
        if (parent.empty() || parent == current) return false;
        current = std::move(parent);
    }
}

WorkspaceEditPlan plan_workspace_edit(const json& edit, PositionEncoding encoding, const fs::path& root) {
    WorkspaceEditPlan plan;
    plan.encoding = encoding;
    if (!edit.is_object()) return plan;
    const json& document_changes = member(edit, "documentChanges");
    const json& changes = member(edit, "changes");
    // An array here wins even when it is empty, and "changes" is then not looked at.
    if (document_changes.is_array()) {
        for (const json& change : document_changes) {
            const json& document = member(change, "textDocument");
            if (document.is_object()) {
                if (auto path = local_path(member(document, "uri"))) {
                    plan.file_edits.push_back({std::move(*path), read_text_edits(member(change, "edits")),
                                               member(document, "version")});
                    continue;
                }
            }
            // Creations are handled by the loop below and must not be counted as left out here.
            if (member(change, "kind") == json("create")) continue;
            leave_out(plan, 1, [&] { return left_out_change(change); });
        }
        for (auto& create : create_operations(document_changes)) {
            // Overwriting is accepted only where nothing exists, not even a dangling link, so no
            // planned creation replaces a file's content.
            if (is_inside_root(create.path, root) && (!create.overwrite || !exists_unfollowed(create.path))) {
                plan.creates.push_back(std::move(create.path));
                continue;
            }
            leave_out(plan, 1, [&] {
                return is_inside_root(create.path, root)
                           ? fmt::format("creating {} would replace it", shown(create.path))
                           : fmt::format("{} lies outside {}", shown(create.path), shown(root));
            });
            // Edits meant for the new file would otherwise land in whatever is already at that
            // path. They go with the refused creation and are not counted again: one creation with
            // its edits adds 1 to skipped.
            std::erase_if(plan.file_edits,
                          [&](const FileEdits& entry) { return same_entry(entry.path, create.path); });
        }
    } else if (changes.is_object()) {
        for (const auto& [uri, edits] : changes.items()) {
            auto path = uri_to_path(uri);
            // Not a local file: nothing can be done to it, and the answer
            // must not say it was.
            if (!path) {
                leave_out(plan, 1, [&uri = uri] {
                    return fmt::format("{} is not a local file", base::make_valid_utf8(uri));
                });
                continue;
            }
            // This form carries no document version, so a JSON null stands in its place.
            plan.file_edits.push_back({std::move(*path), read_text_edits(edits), json()});
        }
        // The object is keyed by URI, so sorting gives an order by path instead. Edits from
        // "documentChanges" keep the server's order.
        std::stable_sort(plan.file_edits.begin(), plan.file_edits.end(),
                         [](const FileEdits& a, const FileEdits& b) { return a.path < b.path; });
    }
    std::optional<fs::path> first_outside;
    const size_t before = plan.file_edits.size();
    // This covers the edits of both forms, while creations were already checked above. With three
    // entries of which two lie outside, skipped grows by 2 and the reason, if none was set before,
    // names the first of them.
    std::erase_if(plan.file_edits, [&](const FileEdits& entry) {
        if (is_inside_root(entry.path, root)) return false;
        if (!first_outside) first_outside = entry.path;
        return true;
    });
    leave_out(plan, before - plan.file_edits.size(),
              [&] { return fmt::format("{} lies outside {}", shown(*first_outside), shown(root)); });
    return plan;
}

}  // namespace tessarin::lsp
