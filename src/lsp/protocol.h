#pragma once
// Protocol positions: columns counted in the code units agreed with a
// language server, turned into the character offsets GTK counts in.

#include <cstdint>
#include <string_view>

namespace tessarin::lsp {

// Agreed at initialize; any value above 1 is taken as UTF-32.
enum class PositionEncoding : uint8_t { Utf8 = 0, Utf16 = 1, Utf32 = 2 };

// The number of characters of `line` (UTF-8, without its line end) that come
// before `column`; a column inside a character gives that character's index,
// one at or past the end the line's length.
uint32_t protocol_column_to_chars(std::string_view line, uint32_t column, PositionEncoding encoding);

}  // namespace tessarin::lsp
