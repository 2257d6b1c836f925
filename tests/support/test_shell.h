#pragma once
// A shell for terminal pages under test: bash that reads no start-up file
// of the user's or the system's, with a prompt of its own.

#include <filesystem>

namespace tessarin::test {

// Writes the program into `folder`, sets the prompt ("test$ ") and an empty
// readline set-up in the environment, and gives the program's path for
// SHELL. Its history lives in the test's own home.
std::filesystem::path controlled_bash(const std::filesystem::path& folder);

}  // namespace tessarin::test
