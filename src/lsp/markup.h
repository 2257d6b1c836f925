#pragma once
// Documentation text as servers write it (a small part of Markdown) turned
// into what GTK shows: Pango markup for hovers, plain text for completion
// and signature documentation. Both work line by line without a Markdown
// parser: code stays code, headings become bold, links keep their text, and
// rules and surplus blank lines go.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::lsp {

// Appends one character to markup: "&", "<" and ">" as entities, anything
// else (quotes too) as it is.
void push_escaped_char(char c, std::string& output);

// Text escaped for markup (g_markup_escape_text); a NUL or invalid UTF-8
// becomes U+FFFD, which Pango can show.
std::string escape_markup(std::string_view text);

// The characters [start, end) of the text escaped for markup; a malformed
// byte counts as one character. The range is cut to the text's length.
std::string escape_char_range(std::string_view text, size_t start, size_t end);

// One line of hover text as markup: "**" flips bold (closed at the line's
// end), a backquote opens a code span to the next one or the line's end,
// a backslash before ASCII punctuation keeps only that character.
std::string inline_markup(std::string_view line);

// Hover Markdown as Pango markup: fenced blocks in <tt>, "#" headings in
// <b>, links reduced to their text, rules as blank lines, runs of blank
// lines as one, trimmed.
std::string markdown_to_markup(std::string_view text);

// Documentation Markdown as plain text: the marks of emphasis and code go,
// links keep their text, fence lines and rules go; heading marks stay.
std::string markdown_to_plain_text(std::string_view text);

// A documentation value: a string as it is; an object with a string
// "value" as that value, converted by markdown_to_plain_text when its
// "kind" is "markdown"; anything else none.
std::optional<std::string> markup_content_text(const nlohmann::json& value);

// One element of a hover's "contents" as markup: a string as Markdown; an
// object with a string "value" as Markdown when "kind" is "markdown", as
// escaped text for any other kind, and in <tt> when it has no kind (a
// marked string with its language); anything else none.
std::optional<std::string> hover_markup(const nlohmann::json& value);

// The hover text of a reply's result: the markup of "contents", an array's
// elements joined by a blank line (those that give nothing left out),
// trimmed; empty when there is none.
std::string hover_contents_markup(const nlohmann::json& result);

// Hover texts longer than this many characters are cut.
inline constexpr size_t HOVER_TEXT_LIMIT = 4000;

// A markup text cut to HOVER_TEXT_LIMIT characters: when it parses, its
// plain text is cut, escaped and followed by "…"; when not, the text itself
// is cut and escaped. Shorter texts come back unchanged.
std::string cut_hover_markup(std::string_view markup);

// The text as it shows: the markup itself when Pango parses it, else the
// text escaped, so that a server's broken markup still shows its words.
std::string showable_markup(std::string_view markup);

}  // namespace tessarin::lsp
