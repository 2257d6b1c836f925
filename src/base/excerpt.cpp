/*
 * Shortens text by characters while slicing it by bytes: skip_chars turns a count into an offset,
 * and only the slice kept is then made valid UTF-8. bounded_message applies excerpt to each line
 * in turn.
 */
#include "base/excerpt.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace tessarin::base {

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

// The byte at which the `chars`th character of `text` from `from` begins (an
// invalid byte counts as one character), or the text's end.
size_t skip_chars(std::string_view text, size_t from, size_t chars) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto at = static_cast<int32_t>(from);
    for (size_t n = 0; n < chars && at < length; ++n) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
    }
    return static_cast<size_t>(at);
}

}  // namespace

std::string excerpt(std::string_view text, size_t max_chars) {
    const size_t cut = skip_chars(text, 0, max_chars);
    std::string out = make_valid_utf8(text.substr(0, cut));
    if (cut < text.size()) out += ELLIPSIS;
    return out;
}

std::string excerpt_around(std::string_view text, size_t& at, size_t max_chars) {
    // Text that fits is returned whole and `at` stays as it was.
    if (skip_chars(text, 0, max_chars) == text.size()) return make_valid_utf8(text);
    // Up to half before the character, the rest from it on.
    const size_t before = std::min(at, max_chars / 2);
    const size_t start = skip_chars(text, 0, at - before);
    const size_t stop = skip_chars(text, start, max_chars);
    std::string out;
    if (start > 0) out += ELLIPSIS;
    out += make_valid_utf8(text.substr(start, stop - start));
    if (stop < text.size()) out += ELLIPSIS;
    at = before + (start > 0 ? 1 : 0);
    return out;
}

std::string bounded_message(std::string_view text) {
    std::string out;
    size_t lines = 0;
    size_t start = 0;
    // Equality is let in so that a final newline still yields its empty last line: "a\n" comes out
    // unchanged.
    while (start <= text.size()) {
        if (lines == MESSAGE_LINES) {
            out += '\n';
            out += ELLIPSIS;
            break;
        }
        const size_t feed = text.find('\n', start);
        const size_t end = feed == std::string_view::npos ? text.size() : feed;
        if (lines > 0) out += '\n';
        out += excerpt(text.substr(start, end - start), MESSAGE_LINE_CHARS);
        ++lines;
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return out;
}

}  // namespace tessarin::base
