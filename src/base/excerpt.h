#pragma once
// How much of a text that comes from outside (a file's line, a server's or a
// parser's words) a message shows: a label lays its whole text out on the
// main thread, and a line of megabytes, above all one without a place to
// wrap, keeps the window from answering for seconds or minutes.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin::base {

// The characters of outside text a message quotes.
inline constexpr size_t EXCERPT_CHARS = 200;
// The most a message shown in a label, status bar or banner holds: lines of
// at most MESSAGE_LINE_CHARS characters, at most MESSAGE_LINES of them.
inline constexpr size_t MESSAGE_LINE_CHARS = 1000;
inline constexpr size_t MESSAGE_LINES = 40;

// At most `max_chars` characters of `text` from its start, with "…" after
// them when the text goes on; invalid UTF-8 replaced by U+FFFD. Every message
// that quotes outside text quotes it through here.
std::string excerpt(std::string_view text, size_t max_chars = EXCERPT_CHARS);

// At most `max_chars` characters of `text` around the character `at`
// (counted from 0), with "…" on each side that was cut; `at` becomes the
// place of that character in the excerpt, for a caret put under it.
std::string excerpt_around(std::string_view text, size_t& at, size_t max_chars = EXCERPT_CHARS);

// The message as a label may show it: each line an excerpt of at most
// MESSAGE_LINE_CHARS characters, and at most MESSAGE_LINES lines, "…" in
// place of the rest. The places that show messages (alerts, the status bar,
// banners) pass what they are given through here, whoever wrote it.
std::string bounded_message(std::string_view text);

}  // namespace tessarin::base
