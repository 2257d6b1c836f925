#pragma once
// The `.editorconfig` that once held the main thread for seconds: 40
// sections whose globs chain 30 wildcards each, applying to a file 60
// folders deep. Matching each glob backtracks until the matcher gives up.

#include <filesystem>
#include <string>

namespace tessarin::test {

// The file's text (about 4.5 KB).
std::string hostile_editorconfig();

// Writes it as `root`/.editorconfig and returns the path of a file 60
// folders below `root` (the file itself is not written).
std::filesystem::path plant_hostile_editorconfig(const std::filesystem::path& root);

}  // namespace tessarin::test
