#pragma once
// The one routine that turns a command-line text into words, without a
// shell: program arguments, the program named by a Run command, plugin run
// strings. Nothing is expanded; quotes and backslashes only group and
// escape.

#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

// Words separated by runs of Unicode white space. Single quotes take the
// text up to the next one literally; double quotes do too, but a backslash
// inside them takes the next character literally; outside quotes a
// backslash does the same. Quoted and unquoted pieces that touch form one
// word, "" gives an empty word, an unterminated quote runs to the end and a
// trailing lone backslash is dropped. Never fails; blank text gives none.
std::vector<std::string> split_command_line(std::string_view text);

}  // namespace tessarin::text
