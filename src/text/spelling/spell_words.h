#pragma once
// The words of a text that spell checking looks at: tokens that look like
// addresses, paths or code are passed over whole, and words that look like
// names, acronyms or identifiers are never looked up.

#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

// One word of a text: its characters as they stand, and its place counted in
// Unicode scalar values (`end` exclusive).
struct SpellWord {
    std::string text;
    int start = 0;
    int end = 0;

    bool operator==(const SpellWord&) const = default;
};

// The word as it is looked up and stored: every right single quotation mark
// (’) as an ASCII apostrophe, so "don’t" and "don't" are one word.
std::string plain_apostrophes(std::string_view word);

// The words of `text` to check, in text order. Malformed UTF-8 counts as
// U+FFFD, one character per malformed sequence.
std::vector<SpellWord> spell_words(std::string_view text);

// The longest and shortest word, in letters, that is looked up.
inline constexpr int SPELL_MIN_LETTERS = 2;
inline constexpr int SPELL_MAX_LETTERS = 60;

}  // namespace tessarin::text
