#pragma once
// Steps shared by the configuration files the program writes over.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tessarin::config {

// Creates `dir` with any missing parents; the error names the folder.
base::Status create_config_folder(const std::filesystem::path& dir);

// A configuration file that could not be loaded is about to be replaced:
// keeps its `bytes` beside it as "{name}.bak" first, unless that copy holds
// them already. `what` names the file in the error ("settings"). Gives the
// copy's path when one was written now.
base::Result<std::optional<std::filesystem::path>> keep_unloadable_copy(const std::filesystem::path& path,
                                                                        std::string_view bytes,
                                                                        std::string_view what);

}  // namespace tessarin::config
