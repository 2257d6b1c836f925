/*
 * Decodes UTF-8 with ICU one character at a time to trim, split and lower-case text, and builds
 * counts with grouped digits. The functions keep no state. Trimming returns views into the
 * caller's bytes, so those bytes must outlive the result, while splitting and conversion return
 * strings of their own. Comma splitting relies on the two trimming passes, and counted texts on
 * the digit grouping.
 */
#include "base/text.h"

#include <glib.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tessarin::base {

namespace {

const uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// U8_NEXT moves past what it decodes even when it yields a negative value for an ill-formed
// sequence, so the loops built on it end on any bytes.
bool is_utf8(std::string_view text) {
    const uint8_t* bytes = bytes_of(text);
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::string_view trim_space_start(std::string_view text) {
    const uint8_t* bytes = bytes_of(text);
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        // Decoding moves a scratch index; `start` follows only once the character proves to be
        // white space, so the first character kept stays whole.
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    return text.substr(static_cast<size_t>(start));
}

std::string_view trim_space_end(std::string_view text) {
    const uint8_t* bytes = bytes_of(text);
    int32_t stop = static_cast<int32_t>(text.size());
    while (stop > 0) {
        int32_t previous = stop;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        stop = previous;
    }
    return text.substr(0, static_cast<size_t>(stop));
}

std::vector<std::string> split_at_space(std::string_view text) {
    const uint8_t* bytes = bytes_of(text);
    const auto length = static_cast<int32_t>(text.size());
    std::vector<std::string> words;
    // Start of the word being read, or -1 between words. For "a  b" the first space ends [0, 1),
    // the second finds -1 and adds nothing, and "b" is added after the loop.
    int32_t word_start = -1;
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && word_start >= 0) {
            words.emplace_back(text.substr(size_t(word_start), size_t(start - word_start)));
            word_start = -1;
        } else if (!space && word_start < 0) {
            word_start = start;
        }
    }
    if (word_start >= 0) words.emplace_back(text.substr(size_t(word_start)));
    return words;
}

std::string_view trim_space(std::string_view text) {
    return trim_space_end(trim_space_start(text));
}

std::string make_valid_utf8(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

std::string lower_case(std::string_view text) {
    // ICU's conversion would turn ill-formed bytes into U+FFFD, so such text is lowered bytewise
    // and its other bytes survive.
    if (!is_utf8(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The result can differ in byte length: U+0130 takes two bytes and becomes "i" plus a
    // combining dot, three bytes. Offsets into the input don't carry over.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string> split_comma_list(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // `<=` admits one last, empty piece after a trailing comma: "a," gives "a", then start equals
    // 2, the size, and the empty piece is dropped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = trim_space(text.substr(start, comma - start));
        if (!piece.empty()) pieces.emplace_back(piece);
        start = comma + 1;
    }
    return pieces;
}

std::string format_count(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for 1234567 at i = 1 (six
        // left) and i = 4 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string counted(uint64_t n, std::string_view one, std::string_view many) {
    std::string text = format_count(n);
    text += ' ';
    text += n == 1 ? one : many;
    return text;
}

}  // namespace tessarin::base
