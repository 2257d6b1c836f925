#pragma once
// The one way the program writes whole files: documents, settings, state.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tessarin::editor {

// Writes `bytes` as the whole new content of `path`. Symbolic links are
// followed so a link stays a link; where GIO would write in place, a backup
// copy is kept and put back on failure. Blocking; no shared state.
base::Status safe_save(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessarin::editor
