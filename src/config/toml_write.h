#pragma once
// Small helpers for writing TOML text by hand, for files whose key order or
// layout matters (the reader reorders keys, so it cannot write them).

#include <string>
#include <string_view>
#include <vector>

namespace tessarin::config::toml_write {

// `text` as a TOML basic string: in double quotes; tab, line feed, carriage
// return, the quote and the backslash by their short escapes, every other
// control character (C0, DEL, C1) as \u and four upper-case digits. Invalid UTF-8 sequences become U+FFFD so
// that the result is always readable TOML; callers that must not change a
// text check it first (`is_valid_utf8`).
std::string quote(std::string_view text);

// True when `name` can be written as a bare key (A-Z, a-z, 0-9, "_", "-").
bool is_bare_key(std::string_view name);

// `name` as a key: bare when it can be, quoted otherwise.
std::string key(std::string_view name);

// An inline array of strings: ["a", "b"], or [] when empty.
std::string string_array(const std::vector<std::string>& items);

// One "key = value" line (with its line feed); `value` is already TOML.
std::string line(std::string_view name, std::string_view value);

bool is_valid_utf8(std::string_view text);

}  // namespace tessarin::config::toml_write
