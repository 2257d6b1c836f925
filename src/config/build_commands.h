#pragma once
// The Build and Run commands suggested for a folder, shown greyed where the
// user has set none.

#include <filesystem>
#include <optional>
#include <string>

namespace tessarin::config {

struct BuildCommands {
    std::string build;
    std::string run;
};

// The suggested commands for `folder` and the document at `document`; each
// may be empty. Stub: suggests nothing; will look at the folder's marker
// files, then the document's extension.
BuildCommands default_build_commands(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& document);

}  // namespace tessarin::config
