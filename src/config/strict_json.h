#pragma once
// Reading JSON state files strictly and writing them safely.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessarin::config {

// Parses a whole JSON text: one value, optionally followed by white space.
// Unlike a plain parse, an object that names a key twice is refused with the
// error "duplicate field `{key}`" rather than keeping the last value.
base::Result<nlohmann::json> parse_strict_json(std::string_view text);
base::Result<nlohmann::ordered_json> parse_strict_ordered_json(std::string_view text);

// The whole file at `path`, which must be UTF-8 text: a state file in any
// other encoding is refused as unreadable rather than parsed.
base::Result<std::string> read_json_text(const std::filesystem::path& path);

// Pretty-prints with two spaces per level, non-ASCII characters unescaped,
// and no final line feed. A string that is not valid UTF-8 is an error.
base::Result<std::string> render_json(const nlohmann::json& value);
base::Result<std::string> render_json(const nlohmann::ordered_json& value);

// Renders `value` and writes it over `path` with `safe_save`. The folder must
// exist already.
base::Status save_json_file(const std::filesystem::path& path, const nlohmann::json& value);
base::Status save_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value);

}  // namespace tessarin::config
