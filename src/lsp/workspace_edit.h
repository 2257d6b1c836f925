#pragma once
// A server's workspace edit read into a plan: the files to create and the
// text edits per file, keeping only what lies inside the server's
// workspace root. File renames, deletes and overwriting creates are never
// carried out; the plan counts them so the caller can say so. Planning
// looks at the file system (to judge the root) but changes nothing.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lsp/protocol.h"

namespace tessarin::lsp {

struct FileEdits {
    std::filesystem::path path;
    std::vector<TextEdit> edits;
    // The document version the server computed the edits for; null when it
    // named none (the "changes" form, or a null version).
    nlohmann::json version;
    bool operator==(const FileEdits&) const = default;
};

struct WorkspaceEditPlan {
    // Files to create empty, in the edit's order.
    std::vector<std::filesystem::path> creates;
    // In application order; a path may come more than once.
    std::vector<FileEdits> file_edits;
    // Operations left out: renames, deletes, overwrites, anything outside
    // the root.
    uint64_t skipped = 0;
    // Why the first of them was left out ("{uri} is not a local file"),
    // for the server's answer and the user; only the first is kept, so a
    // flood of them costs a count.
    std::string skip_reason;
    PositionEncoding encoding = PositionEncoding::Utf16;
};

struct CreateOperation {
    std::filesystem::path path;
    bool overwrite = false;
    bool operator==(const CreateOperation&) const = default;
};

// The "create" operations of a documentChanges array whose URI names a
// local file, in order.
std::vector<CreateOperation> create_operations(const nlohmann::json& document_changes);

// Whether `path` lies in `root` (or is it), judged by the canonical form of
// its nearest existing ancestor, so links leading out are caught and a file
// still to be created is judged by its folder. A relative path, one with a
// ".." component, a dangling link on the way or a root that cannot be
// resolved are never inside.
bool is_inside_root(const std::filesystem::path& path, const std::filesystem::path& root);

// "documentChanges" (when an array) alone, else "changes" (by path);
// creates that would replace an existing file are refused together with
// their file's text edits, and every entry outside the root is dropped.
WorkspaceEditPlan plan_workspace_edit(const nlohmann::json& edit, PositionEncoding encoding,
                                      const std::filesystem::path& root);

}  // namespace tessarin::lsp
