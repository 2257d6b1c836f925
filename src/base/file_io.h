#pragma once
// Reading whole files with the system's error text on failure.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tessarin::base {

// The status of the file that was read, taken from the open file before its
// bytes, so a change made while reading shows at the next comparison.
struct FileStatus {
    bool known = false;
    struct stat st {};
};

// The whole content of a file (links followed). Reads straight into the
// result, sized from the file's status, so large files are copied once.
Result<std::string> read_file(const std::filesystem::path& path, FileStatus* status = nullptr);

}  // namespace tessarin::base
