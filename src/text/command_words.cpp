#include "text/command_words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

namespace tessarin::text {

std::vector<std::string> split_command_line(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    std::optional<char> quote;
    int32_t at = 0;
    // The next character's bytes; an invalid byte is a character of its own.
    auto next = [&](UChar32& c) -> std::string_view {
        const int32_t start = at;
        U8_NEXT(bytes, at, length, c);
        return text.substr(size_t(start), size_t(at - start));
    };
    while (at < length) {
        UChar32 c;
        const std::string_view character = next(c);
        if (quote == '\'') {
            if (c == '\'')
                quote.reset();
            else
                word.append(character);
            continue;
        }
        if (c == '\\') {
            if (at >= length) break;
            UChar32 escaped;
            word.append(next(escaped));
            in_word = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"')
                quote.reset();
            else
                word.append(character);
            continue;
        }
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = char(c);
            in_word = true;
            continue;
        }
        word.append(character);
        in_word = true;
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace tessarin::text
