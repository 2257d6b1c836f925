#pragma once
// Lines as fields between occurrences of one delimiter character, as the
// Columns dialog copies, cuts and deletes them. Quotes and escapes mean
// nothing, runs of the delimiter are not merged, and an empty piece is a
// field, so a line without the delimiter is one field.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::editor {

// The delimiters of the dialog's list, by position: comma, tab, semicolon,
// pipe, space; any other position is a comma.
char column_delimiter(size_t choice);

// The 0-based index of the column a user typed (counted from 1): Unicode
// white space around it is ignored, an optional "+" may lead, and anything
// but a number from 1 that fits in 64 bits (empty, zero, negative, other
// characters) means the first column.
size_t parse_column_number(std::string_view text);

// The fields of one line.
std::vector<std::string_view> split_fields(std::string_view line, char delimiter);

// Field `index` of every line, one line out for each line in (empty where a
// line has fewer fields), joined with line feeds, with a final line feed when
// the text has one.
std::string copy_column(std::string_view text, char delimiter, size_t index);

// Every line with field `index` dropped and the others joined again; a line
// with no such field stays as it is.
std::string delete_column(std::string_view text, char delimiter, size_t index);

}  // namespace tessarin::editor
