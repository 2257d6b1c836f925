#pragma once
// The folders in which language servers may start, kept in
// trusted-folders.json in the configuration folder. Read afresh on every
// check and written whole on every change, on the main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

// The folders in `text`: one JSON array of strings, white space after it at
// most; none when the text is anything else.
std::optional<std::vector<std::filesystem::path>> parse_trusted_folders(std::string_view text);

// Two-space layout, one folder a line, no final line feed; "[]" when empty.
// A folder that is not valid UTF-8 fails with "path contains invalid UTF-8
// characters".
base::Result<std::string> render_trusted_folders(const std::vector<std::filesystem::path>& folders);

// The folders in the file, in its order; empty, silently, when the file is
// missing, unreadable or malformed.
std::vector<std::filesystem::path> load_trusted_folders();

// Writes the list over the file. A malformed file is kept as
// trusted-folders.json.bak before it is replaced. A failure is logged
// ("Could not save {path}: {error}") and given back.
base::Status save_trusted_folders(const std::vector<std::filesystem::path>& folders);

// True when `folder` is a listed folder or lies inside one, component by
// component (so /src/ab is not inside /src/a). The folder is canonicalised
// first; one that cannot be is made absolute and normalised instead, so that
// "/t/../etc" is never taken for a folder inside "/t".
bool is_trusted_folder(const std::filesystem::path& folder);

// `folders` with `folder` trusted: none when a listed folder already holds
// it; otherwise the listed folders inside it are dropped and it goes in
// where it belongs in path order (component by component), so a list only
// this program wrote has no folder inside another and stays sorted.
std::optional<std::vector<std::filesystem::path>> with_trusted_folder(
    const std::vector<std::filesystem::path>& folders, const std::filesystem::path& folder);

// `folders` without the entries equal to `folder` component by component;
// none when nothing was removed.
std::optional<std::vector<std::filesystem::path>> without_trusted_folder(
    const std::vector<std::filesystem::path>& folders, const std::filesystem::path& folder);

}  // namespace tessarin::config
