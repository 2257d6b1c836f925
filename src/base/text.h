#pragma once
// Text helpers that follow Unicode rather than the C locale: what users type
// in search fields, command bars and settings is rarely plain ASCII.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::base {

// Without leading and trailing Unicode white space. An invalid UTF-8
// sequence counts as text, so trimming never cuts into one.
std::string_view trim_space(std::string_view text);
std::string_view trim_space_start(std::string_view text);
std::string_view trim_space_end(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD, for showing
// or recording names that come from the file system.
std::string make_valid_utf8(std::string_view text);

// Full Unicode lower-casing, the same in every locale. Text that is not
// valid UTF-8 only has its ASCII letters lowered.
std::string lower_case(std::string_view text);

// The pieces of a comma-separated text, in order, each trimmed of Unicode
// white space; empty pieces are dropped.
std::vector<std::string> split_comma_list(std::string_view text);

// The words of `text` between runs of Unicode white space, in order. An
// invalid UTF-8 sequence counts as text.
std::vector<std::string> split_at_space(std::string_view text);

// The number with "," between groups of three digits: 1234567 → "1,234,567".
std::string format_count(uint64_t n);

// A count followed by the noun that fits it: "1 file", "3 files", "0 files",
// "12,000 files"; every counted text the program shows goes through here.
std::string counted(uint64_t n, std::string_view one, std::string_view many);

}  // namespace tessarin::base
