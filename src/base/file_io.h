#pragma once
// Reading whole files with the system's error text on failure.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tessarin::base {

// The whole content of a file (links followed). Reads straight into the
// result, sized from the file's status, so large files are copied once.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace tessarin::base
