#pragma once
// The pure text functions behind the Text menu, the Text Factory, the Sort
// Lines dialog and the paste clean-up. Each takes a UTF-8 text and returns
// a new one; none touches a buffer or a setting, and none fails. A character
// is a Unicode scalar value. Line-oriented functions split at line feeds
// only (a carriage return is an ordinary character) and set one final line
// feed aside, restoring it afterwards. Widths of 0 act as 1. Bytes that are
// not valid UTF-8 are carried through unchanged as characters of no class.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::editor {

// Case. `upper_case` and `lower_case` map the whole text in the root locale
// (full mappings; Final_Sigma when lowering). `title_case` and
// `toggle_case` map each character by itself with its full mapping.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);
// Letters at a word start go to upper case, other letters to lower case. A
// word starts at the text's start and after any character that is not a
// letter, except after an apostrophe (U+0027, U+2019).
std::string title_case(std::string_view text);
// Upper-case characters go to lower case, lower-case ones to upper case.
std::string toggle_case(std::string_view text);

// A text split at its line feeds, the final one set aside: an empty text
// has no lines, a lone line feed one empty line.
struct Lines {
    std::vector<std::string_view> lines;
    bool final_line_feed = false;
};
Lines split_lines(std::string_view text);
// The lines joined with line feeds, then the set-aside line feed (alone
// when no line is left).
std::string join_lines(std::span<const std::string_view> lines, bool final_line_feed);

// Each line becomes `prefix`, the line, `suffix`; empty lines too.
std::string prefix_suffix_lines(std::string_view text, std::string_view prefix, std::string_view suffix);

// Line order. Keys are the lines, or their `lower_case` forms when
// `case_insensitive`, compared by their bytes (code point order).
std::strong_ordering compare_lines(std::string_view a, std::string_view b, bool case_insensitive,
                                   bool descending);
// A stable sort; with `remove_duplicates` only the first line of each key
// in sorted order (the earliest in the text) stays.
std::string sort_lines(std::string_view text, bool descending, bool case_insensitive, bool remove_duplicates);
// Every line that repeats an earlier one byte for byte goes.
std::string dedup_lines(std::string_view text);
std::string reverse_lines(std::string_view text);

// "{number}: " before each line, numbers right-aligned to the widest.
std::string add_line_numbers(std::string_view text);
// Leading blanks, a run of ASCII digits, one of ")", ".", ":" and one blank
// go from each line that starts (after blanks) with a digit.
std::string remove_line_numbers(std::string_view text);

// Re-wraps each paragraph (a run of lines that are not blank) at `width`
// characters; blank lines become empty lines. Words are never broken.
std::string hard_wrap(std::string_view text, uint32_t width);
// The lines of one paragraph joined and wrapped at `width`, appended to `out`.
void wrap_paragraph(std::span<const std::string_view> lines, uint32_t width, std::vector<std::string>& out);
// Joins each paragraph into one line of its trimmed lines; blank lines
// become empty lines.
std::string remove_line_breaks(std::string_view text);
// Spaces and tabs at the ends of lines go.
std::string trim_trailing(std::string_view text);

// Leading blanks become as many tabs as fit, then spaces.
std::string entab(std::string_view text, uint32_t tab_width);
// Every tab becomes the spaces up to the next tab stop.
std::string detab(std::string_view text, uint32_t tab_width);

// Control characters other than tab and line feed, U+007F to U+009F, and
// the invisible characters other than U+200D.
bool is_gremlin(char32_t c);
// The fixed set of characters that show nothing (zero-width, directional
// and filler characters, the byte-order mark).
bool is_invisible_char(char32_t c);
// The number of characters of `text` that `is_gremlin` holds for.
size_t count_gremlins(std::string_view text);
std::string zap_gremlins(std::string_view text);

struct StrippedText {
    std::string text;
    size_t removed = 0;
};
// Drops the invisible characters at the start of each line (after blanks
// too); `at_line_start` tells whether the text begins a line.
StrippedText strip_leading_invisibles(std::string_view text, bool at_line_start);

// Typographic quotes become straight ones.
std::string straighten_quotes(std::string_view text);
// Straight quotes become opening or closing typographic quotes, decided by
// the character before each in the input.
std::string educate_quotes(std::string_view text);

}  // namespace tessarin::editor
