/*
 * Turns git's porcelain status output into statuses by path and finds the branch label.
 * read_git_status drives the work: it finds the top folder, runs git status there, lets
 * parse_porcelain_status fill the maps, then asks branch_label. Later git_status_for_path answers
 * from the finished maps without running git. Both sides spell paths through path_key, so entries
 * and lookups meet just because the keys are built alike.
 */
#include "git/status.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "git/command.h"

namespace tessarin::git {

namespace fs = std::filesystem;

namespace {

// Unmerged pairs. The order of the letters counts: AU and UA are both listed, while AD is no
// conflict and goes on to the later rules.
bool is_conflict_code(char x, char y) {
    static constexpr std::array<std::array<char, 2>, 7> CODES = {
        {{'D', 'D'}, {'A', 'U'}, {'U', 'D'}, {'U', 'A'}, {'D', 'U'}, {'A', 'A'}, {'U', 'U'}}};
    return std::any_of(CODES.begin(), CODES.end(), [&](const auto& c) { return c[0] == x && c[1] == y; });
}

// Whether the key names a path below `top` (not `top` itself).
bool strictly_inside(std::string_view key, std::string_view top) {
    // "/" already ends in the separator the general rule looks for behind `top`; for "/a" that
    // rule would test 'a' and fail.
    if (top == "/") return key.size() > 1 && key.front() == '/';
    return key.size() > top.size() && key.starts_with(top) && key[top.size()] == '/';
}

// The key of the folder that holds `key`; none for a key without one.
std::optional<std::string_view> parent_key(std::string_view key) {
    std::size_t slash = key.rfind('/');
    // Climbing from "/a/b" gives "/a", then "/", then none; a relative "a" has none at once. The
    // test for "/" ends the callers' loops there.
    if (slash == std::string_view::npos || key == "/") return std::nullopt;
    return slash == 0 ? key.substr(0, 1) : key.substr(0, slash);
}

bool is_utf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

std::string_view status_letter(GitStatus status) {
    switch (status) {
        case GitStatus::Ignored: return "";
        case GitStatus::Untracked: return "U";
        case GitStatus::Added: return "A";
        case GitStatus::Modified: return "M";
        case GitStatus::Deleted: return "D";
        case GitStatus::Conflicted: return "!";
    }
    return "";
}

std::string_view status_css_class(GitStatus status) {
    switch (status) {
        case GitStatus::Ignored: return "git-ignored";
        case GitStatus::Untracked:
        case GitStatus::Added: return "git-added";
        case GitStatus::Modified:
        case GitStatus::Deleted: return "git-modified";
        case GitStatus::Conflicted: return "git-conflicted";
    }
    return "";
}

// The order of the tests matters: AA and DD must be taken as conflicts before the single-letter
// tests see them. Then X decides, so AM is Added; after that a D in Y means Deleted, and the rest,
// such as " M" or "R ", is Modified.
GitStatus classify_status_code(char x, char y) {
    if (x == '!' && y == '!') return GitStatus::Ignored;
    if (x == '?' && y == '?') return GitStatus::Untracked;
    if (is_conflict_code(x, y)) return GitStatus::Conflicted;
    if (x == 'A') return GitStatus::Added;
    if (x == 'D') return GitStatus::Deleted;
    return y == 'D' ? GitStatus::Deleted : GitStatus::Modified;
}

// Skips empty and "." parts while copying, so "/a//b/./" gives "/a/b". Nothing is looked up on
// disk: ".." stays and symbolic links are not followed. An empty path gives an empty key.
std::string path_key(const fs::path& path) {
    const std::string& text = path.native();
    std::string key;
    key.reserve(text.size());
    const bool absolute = !text.empty() && text.front() == '/';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string_view part(text.data() + start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (absolute || !key.empty()) key += '/';
        key.append(part);
    }
    if (key.empty() && absolute) key = "/";
    return key;
}

Statuses parse_porcelain_status(const fs::path& top, std::string_view output) {
    Statuses result;
    result.top = top;
    const std::string top_key = path_key(top);
    // Names stay the bytes git printed (core.quotepath is off), so they meet
    // the file system's names even where those are not UTF-8.
    const std::string_view text = output;
    std::size_t start = 0;
    bool skip_next = false;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(start, end - start);
        start = end + 1;
        if (skip_next) {
            // The path a copied or renamed entry came from.
            skip_next = false;
            continue;
        }
        // Two code letters, a space and at least one byte of name; anything shorter holds no path.
        if (entry.size() < 4) continue;
        const char x = entry[0];
        const char y = entry[1];
        // With -z the new path comes first and the old one follows as a field of its own, which
        // would otherwise be parsed as an entry.
        if (x == 'C' || x == 'R') skip_next = true;
        const GitStatus status = classify_status_code(x, y);
        // Normalizing the joined path drops the trailing slash of a folder entry such as "build/",
        // and the doubled one when the top is "/".
        std::string key = path_key(fs::path(top_key + "/" + std::string(entry.substr(3))));
        result.files[key] = status;
        if (status == GitStatus::Ignored) continue;
        // Every folder above holds at least the status of everything
        // recorded below it, so the walk ends where that already holds.
        std::string_view folder = key;
        // With a/b/c Modified, a/b and a hold Modified; a later Added a/b/d finds that at a/b and
        // stops, while a Conflicted one raises both.
        while (auto parent = parent_key(folder)) {
            folder = *parent;
            if (!strictly_inside(folder, top_key)) break;
            auto [it, inserted] = result.folders.try_emplace(std::string(folder), status);
            if (!inserted) {
                if (it->second >= status) break;
                it->second = status;
            }
        }
    }
    return result;
}

std::optional<GitStatus> git_status_for_path(const Statuses& statuses, const fs::path& path) {
    std::string key = path_key(path);
    const std::string root_key = path_key(statuses.root);
    const std::string resolved_key = path_key(statuses.resolved_root);
    // With a root /home/link that resolves to /data/repo, /home/link/src/x becomes
    // /data/repo/src/x, the spelling the maps use.
    if (!root_key.empty() && root_key != resolved_key && (key == root_key || strictly_inside(key, root_key)))
        key = resolved_key + key.substr(root_key == "/" ? 0 : root_key.size());

    if (auto it = statuses.files.find(key); it != statuses.files.end()) return it->second;
    if (auto it = statuses.folders.find(key); it != statuses.folders.end()) return it->second;
    const std::string top_key = path_key(statuses.top);
    std::string_view folder = key;
    // An untracked or ignored folder is one entry, so a file inside has none of its own and takes
    // the folder's. Other statuses are not passed down. The top folder itself is still tried.
    while (auto parent = parent_key(folder)) {
        folder = *parent;
        if (folder != top_key && !strictly_inside(folder, top_key)) break;
        auto it = statuses.files.find(std::string(folder));
        if (it != statuses.files.end() &&
            (it->second == GitStatus::Ignored || it->second == GitStatus::Untracked))
            return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> branch_label(const fs::path& top) {
    // Both commands run with the same drivers switched off: look them up once.
    const Command neutral = neutralize_git_filters(top);
    Command symbolic = neutral;
    for (const char* arg : {"symbolic-ref", "--short", "-q", "HEAD"}) symbolic.args.emplace_back(arg);
    // Output that is missing, blank or not UTF-8 falls through to the commit id.
    if (auto output = git_output(symbolic); output && is_utf8(*output)) {
        std::string_view name = base::trim_space(*output);
        if (!name.empty()) return std::string(name);
    }
    Command commit = neutral;
    for (const char* arg : {"rev-parse", "--short", "HEAD"}) commit.args.emplace_back(arg);
    if (auto output = git_output(commit); output && is_utf8(*output))
        return "(" + std::string(base::trim_space(*output)) + ")";
    return std::nullopt;
}

RepoStatus read_git_status(const std::optional<fs::path>& root, const std::optional<fs::path>& document) {
    RepoStatus result;
    if (!root && !document) return result;

    std::optional<fs::path> root_top;
    if (root) {
        root_top = git_toplevel(*root);
        if (root_top) {
            Command command = neutralize_git_filters(*root_top);
            for (const char* arg : {"status", "--porcelain=v1", "-z", "--ignored", "--untracked-files=normal",
                                    "--ignore-submodules=all"})
                command.args.emplace_back(arg);
            if (auto output = git_output(command)) {
                Statuses statuses = parse_porcelain_status(*root_top, *output);
                std::error_code error;
                fs::path resolved = fs::canonical(*root, error);
                statuses.root = *root;
                // When the folder cannot be resolved both spellings are equal, and lookups leave
                // the path as it is.
                statuses.resolved_root = error ? *root : resolved;
                result.statuses = std::move(statuses);
            }
        }
    }

    // The sidebar's own top folder serves again when there is no document.
    std::optional<fs::path> branch_top = document ? git_toplevel(*document) : root_top;
    // A document without a work tree leaves the branch absent, even when the sidebar's folder has
    // one.
    if (branch_top) {
        if (auto label = branch_label(*branch_top)) result.branch = Branch{std::move(*label), *branch_top};
    }
    return result;
}

}  // namespace tessarin::git
