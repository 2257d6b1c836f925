#pragma once
// The text a file had in the last commit (HEAD), for the change marks, and
// a whole commit, for the blame column, read through the hardened git
// runner. Blocks on child processes: run them on a task thread.

#include <filesystem>
#include <optional>
#include <string>

namespace tessarin::git {

// The file git keeps for a document's path: symbolic links resolved, since
// git stores a link as the name of its target rather than the target's text.
// A path that cannot be resolved (gone meanwhile) is kept as given.
std::filesystem::path real_file_path(const std::filesystem::path& path);

// Why a file has no committed content.
enum class NoCommittedText {
    // Not in HEAD, an unborn branch, git failing or missing.
    NotCommitted,
    // No repository holds the file.
    OutsideRepository,
    // git refused the repository that holds it (another user's, say).
    Refused,
};

struct CommittedText {
    // The committed content; none when there is none.
    std::optional<std::string> bytes;
    NoCommittedText missing = NoCommittedText::NotCommitted;
    // git's own words when it refused the repository.
    std::string refusal;
};

// The bytes of the file's committed content (`git show --no-textconv
// HEAD:./name` in the file's folder, links resolved first), or why there
// are none.
CommittedText read_committed_text(const std::filesystem::path& path);

// The whole commit `id` (40 hexadecimal digits, as blame gives them) as
// text, statistics and patch: `git show --no-textconv --no-ext-diff
// --no-show-signature --stat --patch id --` in `folder`, decoded with
// replacement characters. None when git fails or `id` is not such an id.
std::optional<std::string> read_commit(const std::filesystem::path& folder, const std::string& id);

}  // namespace tessarin::git
