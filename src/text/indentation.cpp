#include "text/indentation.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessarin::text {

namespace {

// Unicode White_Space beyond ASCII, as UTF-8 code points.
bool is_wide_space(char32_t c) {
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The code point at `p` when it is a well-formed two- or three-byte UTF-8
// sequence (every non-ASCII space is one); 0 otherwise. `len` gets its size.
char32_t decode_short(const unsigned char* p, const unsigned char* end, size_t& len) {
    if ((p[0] & 0xE0) == 0xC0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        len = 2;
        return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if ((p[0] & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        len = 3;
        return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    return 0;
}

// Whether the line holds nothing but white space. Stops at the first other
// character, which in an indented line comes right after the indent.
bool is_blank(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        if (*p < 0x80) {
            if (!is_ascii_space(*p)) return false;
            ++p;
            continue;
        }
        size_t len = 0;
        char32_t c = decode_short(p, end, len);
        if (len == 0 || !is_wide_space(c)) return false;
        p += len;
    }
    return true;
}

}  // namespace

std::optional<DetectedIndent> detect_indentation(std::string_view text) {
    constexpr std::array<uint32_t, 4> WIDTHS = {2, 3, 4, 8};
    std::array<size_t, 4> steps{};
    size_t tab_lines = 0;
    size_t space_lines = 0;
    // The previous leading-space count, while one is set.
    bool have_previous = false;
    size_t previous = 0;

    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    for (size_t examined = 0; examined < INDENT_DETECTION_LINES && p < end; ++examined) {
        const auto* nl = static_cast<const unsigned char*>(std::memchr(p, '\n', end - p));
        const unsigned char* line_end = nl ? nl : end;
        // A "\r" before the "\n" is white space, so blank lines stay blank
        // and indents are unchanged without stripping it.
        if (!is_blank(p, line_end)) {
            if (*p == '\t') {
                ++tab_lines;
                have_previous = false;
            } else {
                size_t n = 0;
                while (p + n < line_end && p[n] == ' ') ++n;
                if (n > 0) ++space_lines;
                if (have_previous) {
                    size_t diff = n > previous ? n - previous : previous - n;
                    for (size_t i = 0; i < WIDTHS.size(); ++i)
                        if (diff == WIDTHS[i]) ++steps[i];
                }
                previous = n;
                have_previous = true;
            }
        }
        if (!nl) break;
        p = nl + 1;
    }

    if (tab_lines == 0 && space_lines == 0) return std::nullopt;
    if (tab_lines > space_lines) return DetectedIndent{true, std::nullopt};
    DetectedIndent out;
    size_t best = 0;
    for (size_t i = 0; i < WIDTHS.size(); ++i) {
        // Strictly greater, so the smaller width wins a tie.
        if (steps[i] > best) {
            best = steps[i];
            out.width = WIDTHS[i];
        }
    }
    return out;
}

}  // namespace tessarin::text
