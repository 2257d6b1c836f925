#pragma once
// The Git status of a work tree for the sidebar's colours and the branch
// label of the status bar, from one background query (`read_git_status`),
// and the rule that gives one path its status.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessarin::git {

// The status of one path, in rising severity.
enum class GitStatus : std::uint8_t {
    Ignored = 0,
    Untracked = 1,
    Added = 2,
    Modified = 3,
    Deleted = 4,
    Conflicted = 5,
};

// The one-letter mark shown beside a name: "" for Ignored, "U", "A", "M",
// "D", "!".
std::string_view status_letter(GitStatus status);
// The CSS class of the row's labels: git-ignored, git-added, git-modified or
// git-conflicted.
std::string_view status_css_class(GitStatus status);

// The status of one porcelain entry code (X and Y).
GitStatus classify_status_code(char x, char y);

// A path as a key that compares by components: repeated and trailing
// separators and "." components make no difference; ".." is kept.
std::string path_key(const std::filesystem::path& path);

// Statuses by path_key.
using StatusMap = std::unordered_map<std::string, GitStatus>;

// One status run over a work tree.
struct Statuses {
    // The work tree's top folder, as git names it.
    std::filesystem::path top;
    // Every path git listed (an untracked or ignored folder as one entry).
    StatusMap files;
    // Every folder above a listed path that is not ignored, below `top`:
    // the most severe status under it.
    StatusMap folders;
    // The folder the query started from as the caller spelled it, and the
    // same folder as the file system resolves it. Paths under the first are
    // looked up under the second, so a folder opened through a symbolic
    // link still meets git's spelling of the top folder.
    std::filesystem::path root;
    std::filesystem::path resolved_root;
};

// The branch label of the work tree that holds the current document.
struct Branch {
    // The branch name, or "({short id})" on a detached head.
    std::string label;
    // The top folder of that work tree.
    std::filesystem::path top;
};

struct RepoStatus {
    // Present when the sidebar's folder lies in a work tree and the status
    // run worked.
    std::optional<Statuses> statuses;
    // Present when a branch label was found.
    std::optional<Branch> branch;
};

// Parses `git status --porcelain=v1 -z` output (raw bytes) of the work tree at `top`
// into `files` and `folders`. Total on any bytes.
Statuses parse_porcelain_status(const std::filesystem::path& top, std::string_view output);

// The status that applies to `path`: its own entry, else its folder entry,
// else that of the nearest folder above it inside the top folder that git
// listed as ignored or untracked; none otherwise.
std::optional<GitStatus> git_status_for_path(const Statuses& statuses, const std::filesystem::path& path);

// The label of the work tree's checkout: the branch (also unborn), else the
// short commit id in parentheses. Runs git; task threads only.
std::optional<std::string> branch_label(const std::filesystem::path& top);

// The task body: the statuses of the work tree of `root` (the sidebar's
// folder) and the branch of the work tree of `document`, else of `root`.
// Runs git; task threads only. Every failure leaves its part absent.
RepoStatus read_git_status(const std::optional<std::filesystem::path>& root,
                           const std::optional<std::filesystem::path>& document);

}  // namespace tessarin::git
