#pragma once
// Small files that hold one JSON array of strings (saved Text Factory chains,
// the recent filter commands), written byte for byte in one layout and read
// in any layout, with the place of a fault in the reader's message.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

// "[", a line feed, each string as a JSON string indented by two spaces, the
// strings separated by "," and a line feed, then a line feed and "]", with no
// final line feed; "[]" for no strings. Strings are written as they are
// (characters outside ASCII unescaped); bytes that are not UTF-8 become
// U+FFFD.
std::string render_string_list(std::span<const std::string> strings);

// Reads any JSON array of strings. Not UTF-8, not JSON, or JSON of another
// shape is an error (InvalidData) whose message says what is wrong, followed
// by " at line {} column {}" (both from 1, the column in characters)
// wherever the reader knows the place.
base::Result<std::vector<std::string>> parse_string_list(std::string_view text);

}  // namespace tessarin::config
