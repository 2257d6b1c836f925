/*
 * Splits a command line into words in a single pass over its characters. The helper next_char
 * hands out each character's bytes and code point and moves the position on. The splitter carries
 * the word so far, the open quote if there is one, and whether a word has begun. Unquoted white
 * space or the end of the text pushes the word.
 */
#include "text/command_words.h"

#include <glib.h>

namespace tessarin::text {

namespace {

// One character of `text` from `at`: its bytes, advancing `at`. A byte that
// starts no valid UTF-8 sequence is a character of its own.
std::string_view next_char(std::string_view text, std::size_t& at, gunichar& code) {
    const char* start = text.data() + at;
    const auto left = static_cast<gssize>(text.size() - at);
    code = g_utf8_get_char_validated(start, left);
    std::size_t length = 1;
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
        // This code only feeds the white space test. The returned view still holds the original
        // byte, so a stray 0xFF lands in the word unchanged.
        code = 0xFFFD;
    } else {
        length = static_cast<std::size_t>(g_utf8_next_char(start) - start);
        if (length > text.size() - at) length = text.size() - at;
    }
    at += length;
    return {start, length};
}

// The Unicode White_Space property.
bool is_white_space(gunichar c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty(), because a pair of quotes with nothing between them starts a
    // word without adding a byte.
    bool in_word = false;
    char quote = 0;
    std::size_t at = 0;
    gunichar code = 0;
    while (at < text.size()) {
        std::string_view c = next_char(text, at, code);
        if (quote == '\'') {
            if (c == "'")
                quote = 0;
            else
                word += c;
        } else if (quote == '"') {
            if (c == "\"") {
                quote = 0;
            } else if (c == "\\") {
                // Taking the next character here keeps an escaped quote from reaching the closing
                // test above.
                if (at < text.size()) word += next_char(text, at, code);
            } else {
                word += c;
            }
        } else if (is_white_space(code)) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else if (c == "'" || c == "\"") {
            quote = c[0];
            in_word = true;
        } else if (c == "\\") {
            if (at < text.size()) {
                word += next_char(text, at, code);
                in_word = true;
            }
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace tessarin::text
