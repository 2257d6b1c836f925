#pragma once
// Command-line text turned into the words of a program and its arguments,
// the way a user writes it in a setting or a manifest: quotes group, a
// backslash takes the next character as it is. No shell is involved, so
// nothing in the text expands or runs.

#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

// Words are separated by runs of Unicode white space. Single quotes keep
// everything up to the next single quote; inside double quotes a backslash
// takes the next character literally; outside quotes it does too. Quoted and
// unquoted pieces that touch form one word, a quoted empty text is a word,
// an unterminated quote runs to the end and a trailing lone backslash is
// dropped. Bytes that are not UTF-8 are taken as ordinary characters.
std::vector<std::string> split_command_line(std::string_view text);

}  // namespace tessarin::text
