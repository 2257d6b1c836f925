#pragma once
// The log a fake peer (tests/fixtures) writes: one JSON message a line.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

namespace tessarin::test {

// Every message of the log, in order. A peer may be writing its last line
// while the test reads: a line without its end, or one that does not parse
// yet, ends the list there, so a reader never sees half a message.
std::vector<nlohmann::json> logged_messages(const std::filesystem::path& log);

}  // namespace tessarin::test
