#pragma once
// Steps shared by the configuration files the program writes over.

#include <filesystem>
#include <cstddef>
#include <functional>
#include <string>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tessarin::config {

// The most a configuration file read on the main thread may hold (settings,
// shortcuts, macros, snippets): a larger one would hold up the first window
// for seconds, and no hand-written file comes near it.
inline constexpr std::size_t CONFIG_FILE_LIMIT_BYTES = std::size_t(4) << 20;

// Reads the configuration file `path` whole, refusing one larger than
// CONFIG_FILE_LIMIT_BYTES unread (an error whose `os_code` is EFBIG: "the
// file is larger than a configuration file may be (at most 4,194,304 bytes)").
base::Result<std::string> read_config_file(const std::filesystem::path& path);

// Creates `dir` with any missing parents; the error names the folder.
base::Status create_config_folder(const std::filesystem::path& dir);

// A configuration file that could not be loaded is about to be replaced:
// keeps its `bytes` beside it as "{name}.bak" first, unless that copy holds
// them already. `what` names the file in the error ("settings"). Gives the
// copy's path when one was written now.
base::Result<std::optional<std::filesystem::path>> keep_unloadable_copy(const std::filesystem::path& path,
                                                                        std::string_view bytes,
                                                                        std::string_view what);

// Writes `bytes` as the new content of the state file `name` in the
// configuration folder `dir`, creating the folder first. When the file there
// now has content that `loads` refuses, that content
// is kept as "{name}.bak" before it is replaced, and a failure to keep it
// stops the write. `what` names the file in errors ("trusted folders").
// Gives the copy's path when one was written now, for the caller to say so.
base::Result<std::optional<std::filesystem::path>> replace_state_file(
    const std::filesystem::path& dir, std::string_view name, std::string_view bytes,
    const std::function<bool(std::string_view)>& loads, std::string_view what);

}  // namespace tessarin::config
