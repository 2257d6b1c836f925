#pragma once
// The text a file had in the last commit (HEAD), read through the hardened
// git runner, for the change marks. Blocks on a child process: run it on a
// task thread.

#include <filesystem>
#include <optional>
#include <string>

namespace tessarin::git {

// The file git keeps for a document's path: symbolic links resolved, since
// git stores a link as the name of its target rather than the target's text.
// A path that cannot be resolved (gone meanwhile) is kept as given.
std::filesystem::path real_file_path(const std::filesystem::path& path);

// The bytes of the file's committed content (`git show --no-textconv
// HEAD:./name` in the file's folder, links resolved first); none outside a
// work tree, for a file not in HEAD, on an unborn branch or when git fails.
std::optional<std::string> read_committed_text(const std::filesystem::path& path);

}  // namespace tessarin::git
