/*
 * Decodes the text into scalar values with their byte offsets, cuts it at white space into tokens,
 * and drops a token whole when it looks like code. What is left is split into runs of word
 * characters, trimmed of outer apostrophes, and kept if it passes the letter and case rules.
 * Positions stay character indexes throughout; byte offsets serve only to copy a word out of the
 * text.
 */
#include "text/spelling/spell_words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tessarin::text {

namespace {

constexpr UChar32 APOSTROPHE = 0x27;
constexpr UChar32 RIGHT_QUOTE = 0x2019;

struct Char {
    UChar32 c;
    std::size_t byte;  // where it begins in the text
};

bool is_numeric(UChar32 c) {
    // The property test also takes in numerals such as "½" and "²", so a word holding one is
    // refused as if it held a digit.
    return (c >= '0' && c <= '9') || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_alphanumeric(UChar32 c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return u_isUAlphabetic(c) || is_numeric(c);
}

bool is_word_char(UChar32 c) {
    // The underscore keeps "my_name" in one run, which is_checked_word then refuses; without it
    // "my" and "name" would be looked up separately.
    return c == APOSTROPHE || c == '_' || c == RIGHT_QUOTE || is_alphanumeric(c);
}

bool is_apostrophe(UChar32 c) {
    return c == APOSTROPHE || c == RIGHT_QUOTE;
}

// Tokens holding these are addresses, paths, qualified names or member
// accesses rather than prose.
bool looks_like_code(const std::vector<Char>& chars, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const UChar32 c = chars[i].c;
        const bool has_next = i + 1 < to;
        if (c == '@' || c == '/' || c == '\\') return true;
        if (c == ':' && has_next && chars[i + 1].c == ':') return true;
        if (c == '-' && has_next && chars[i + 1].c == '>') return true;
        if (c == ':' && i + 2 < to && chars[i + 1].c == '/' && chars[i + 2].c == '/') return true;
        // A dot counts only between two alphanumerics: "example.com" and "e.g." are passed over,
        // while "end." at the close of a sentence is still checked.
        if (c == '.' && i > from && has_next && is_alphanumeric(chars[i - 1].c) &&
            is_alphanumeric(chars[i + 1].c))
            return true;
    }
    return false;
}

// The letter-count, digit and case rules of a candidate word.
bool is_checked_word(const std::vector<Char>& chars, std::size_t from, std::size_t to) {
    int letters = 0;
    bool first_upper = false;
    bool rest_upper = false;
    bool rest_other = false;
    for (std::size_t i = from; i < to; ++i) {
        const UChar32 c = chars[i].c;
        if (c == '_' || is_numeric(c)) return false;
        // Apostrophes neither count nor affect case: "don't" has four letters.
        if (!u_isUAlphabetic(c)) continue;
        const bool upper = u_isUUppercase(c);
        if (letters == 0) {
            first_upper = upper;
        } else if (upper) {
            rest_upper = true;
        } else {
            rest_other = true;
        }
        if (++letters > SPELL_MAX_LETTERS) return false;
    }
    if (letters < SPELL_MIN_LETTERS) return false;
    // "NASA" stops here, "camelCase" and "USA's" at the next test; "Paris" passes both.
    if (first_upper && !rest_other) return false;  // an acronym
    if (rest_upper && rest_other) return false;    // inner capitals
    return true;
}

}  // namespace

std::string plain_apostrophes(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size();) {
        // Near the end substr yields fewer than three bytes, which cannot match.
        if (word.substr(i, 3) == "\xE2\x80\x99") {
            out += '\'';
            i += 3;
        } else {
            out += word[i++];
        }
    }
    return out;
}

std::vector<SpellWord> spell_words(std::string_view text) {
    std::vector<Char> chars;
    chars.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        // U8_NEXT moves `i` past the sequence, so its start is saved first. The U+FFFD put in for
        // a malformed one ends a run of word characters.
        U8_NEXT(bytes, i, length, c);
        chars.push_back({c < 0 ? 0xFFFD : c, std::size_t(at)});
    }
    auto byte_at = [&](std::size_t index) { return index < chars.size() ? chars[index].byte : text.size(); };

    std::vector<SpellWord> words;
    std::size_t i = 0;
    while (i < chars.size()) {
        if (u_isUWhiteSpace(chars[i].c)) {
            ++i;
            continue;
        }
        std::size_t token_end = i;
        while (token_end < chars.size() && !u_isUWhiteSpace(chars[token_end].c)) ++token_end;
        if (!looks_like_code(chars, i, token_end)) {
            std::size_t j = i;
            while (j < token_end) {
                if (!is_word_char(chars[j].c)) {
                    ++j;
                    continue;
                }
                std::size_t run_end = j;
                while (run_end < token_end && is_word_char(chars[run_end].c)) ++run_end;
                std::size_t from = j, to = run_end;
                while (from < to && is_apostrophe(chars[from].c)) ++from;
                while (to > from && is_apostrophe(chars[to - 1].c)) --to;
                if (from < to && is_checked_word(chars, from, to)) {
                    const std::size_t b = byte_at(from);
                    // In "é cat" the word starts at character 2 but byte 3, giving "cat" with
                    // start 2 and end 5.
                    words.push_back({std::string(text.substr(b, byte_at(to) - b)), int(from), int(to)});
                }
                j = run_end;
            }
        }
        i = token_end;
    }
    return words;
}

}  // namespace tessarin::text
