/*
 * Transforms UTF-8 text into new strings: case, line order, numbering, wrapping, tabs, invisible
 * characters and quotes. Code that works on characters walks the bytes with one decoder, which
 * gives a sentinel for an ill-formed byte; the bytes are then copied from the source, so broken
 * input passes through unchanged. The shared line helpers set the final line feed aside, so that
 * it doesn't count as one more empty line, and it is written back at the end. Lines are views into
 * the caller's text, which must outlive them. No state is kept between calls.
 */
#include "editor/editing/transforms.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <unordered_set>

#include "base/text.h"

namespace tessarin::editor {

namespace {

// --- Characters -----------------------------------------------------------------

// What `next_char` gives for a byte that starts no valid UTF-8 sequence.
constexpr char32_t NOT_A_CHAR = 0xFFFFFFFF;

// Continuation bytes have the form 10xxxxxx. Besides decoding, this test finds character
// boundaries and counts characters by their first bytes.
bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The character at `at`, moving `at` past it; an ill-formed byte is taken
// alone as NOT_A_CHAR, so that the caller can copy it through.
char32_t next_char(std::string_view text, size_t& at) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Read without a bounds check: the caller must have `at` below the size of the text.
    const unsigned char b0 = s[at];
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. For the
    // bytes C3 A9 the result is (0x03 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (at + 1 < n && is_continuation(s[at + 1])) {
            char32_t c = (char32_t(b0 & 0x1F) << 6) | (s[at + 1] & 0x3F);
            at += 2;
            return c;
        }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (at + 2 < n && is_continuation(s[at + 1]) && is_continuation(s[at + 2])) {
            char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(s[at + 1] & 0x3F) << 6) | (s[at + 2] & 0x3F);
            // Refuses overlong forms such as E0 80 80, and surrogates: ED A0 80 would decode to
            // 0xD800.
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                at += 3;
                return c;
            }
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (at + 3 < n && is_continuation(s[at + 1]) && is_continuation(s[at + 2]) &&
            is_continuation(s[at + 3])) {
            char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(s[at + 1] & 0x3F) << 12) |
                         (char32_t(s[at + 2] & 0x3F) << 6) | (s[at + 3] & 0x3F);
            // Refuses overlong forms and values past the end of Unicode: F4 90 80 80 would decode
            // to 0x110000.
            if (c >= 0x10000 && c <= 0x10FFFF) {
                at += 4;
                return c;
            }
        }
    }
    // Only one byte is consumed, so decoding resumes at the next one. E2 82 followed by "a" gives
    // NOT_A_CHAR twice and then "a"; skipping the length E2 announces would swallow the "a".
    ++at;
    return NOT_A_CHAR;
}

// Expects a real code point. NOT_A_CHAR would fall into the four-byte branch and write garbage, so
// callers rule it out first.
void append_char(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool is_ascii(std::string_view text) {
    // Eight bytes at a time: the common case is text without any high bit.
    size_t i = 0;
    uint64_t any = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, since the text need not be aligned for a
        // 64-bit read.
        std::copy_n(text.data() + i, 8, reinterpret_cast<char*>(&word));
        any |= word;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    // The mask picks the top bit of each of the eight bytes, so byte order doesn't matter. The up
    // to seven leftover bytes were gathered in the lowest byte, which it covers too.
    return (any & 0x8080808080808080ULL) == 0;
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    // NOT_A_CHAR is ruled out before ICU is asked, because it is no code point; an ill-formed byte
    // therefore never counts as white space.
    return c != NOT_A_CHAR && u_isUWhiteSpace(UChar32(c));
}

// Looks at single bytes and knows only space and tab. A no-break space is thus white space when
// wrapping, but stays at a line's end in `trim_trailing`.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c != NOT_A_CHAR && u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

// Numbers of all three Unicode categories count, so a superscript two is alphanumeric as well as
// "2".
bool is_alphanumeric(char32_t c) {
    if (is_letter(c)) return true;
    if (c < 0x80) return c >= '0' && c <= '9';
    if (c == NOT_A_CHAR) return false;
    const int8_t type = u_charType(UChar32(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool has_property(char32_t c, UProperty property) {
    return c != NOT_A_CHAR && u_hasBinaryProperty(UChar32(c), property);
}

// --- Case mapping ----------------------------------------------------------------

enum class Case { Upper, Lower };

char ascii_mapped(char c, Case to) {
    if (to == Case::Upper) return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Reused UTF-16 buffers for the ICU calls of one function run.
struct CaseScratch {
    std::u16string source;
    std::u16string mapped;
};

// Appends the full case mapping of a valid UTF-8 piece, mapped as one string
// in the root locale.
void append_icu_mapped(std::string_view piece, Case to, std::string& out, CaseScratch& scratch) {
    // ICU counts in 32-bit lengths; a piece this large is cut at a character
    // boundary, where only a final sigma could see less of its context.
    constexpr size_t MAX_PIECE = size_t(1) << 28;
    while (piece.size() > MAX_PIECE) {
        // In valid UTF-8 a character boundary is at most three bytes back, so `cut` stays above
        // zero and each round shortens the piece. The recursion goes one level deep, as the part
        // passed on is no longer than MAX_PIECE.
        size_t cut = MAX_PIECE;
        while (cut > 0 && is_continuation(static_cast<unsigned char>(piece[cut]))) --cut;
        append_icu_mapped(piece.substr(0, cut), to, out, scratch);
        piece.remove_prefix(cut);
    }
    if (piece.empty()) return;
    UErrorCode error = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 needs bytes: one to three bytes become one unit,
    // four bytes become two. The byte count is therefore room enough.
    scratch.source.resize(piece.size());
    int32_t length = 0;
    u_strFromUTF8(scratch.source.data(), int32_t(scratch.source.size()), &length, piece.data(),
                  int32_t(piece.size()), &error);
    if (U_FAILURE(error)) {
        // A failed conversion leaves the piece as it was rather than losing it; the two later ICU
        // calls fall back the same way.
        out += piece;
        return;
    }
    // Full mappings grow a string at most threefold.
    scratch.mapped.resize(size_t(length) * 3 + 8);
    error = U_ZERO_ERROR;
    const int32_t mapped = to == Case::Upper
                               ? u_strToUpper(scratch.mapped.data(), int32_t(scratch.mapped.size()),
                                              scratch.source.data(), length, "", &error)
                               : u_strToLower(scratch.mapped.data(), int32_t(scratch.mapped.size()),
                                              scratch.source.data(), length, "", &error);
    if (U_FAILURE(error)) {
        out += piece;
        return;
    }
    const size_t before = out.size();
    // A UTF-16 unit takes at most three bytes in UTF-8, as a surrogate pair is two units for four
    // bytes. The string is grown for that worst case and cut back to what was written.
    out.resize(before + size_t(mapped) * 3);
    int32_t written = 0;
    error = U_ZERO_ERROR;
    u_strToUTF8(out.data() + before, int32_t(out.size() - before), &written, scratch.mapped.data(), mapped,
                &error);
    out.resize(U_FAILURE(error) ? before : before + size_t(written));
    if (U_FAILURE(error)) out += piece;
}

// Maps one line (no line feed inside, so no case context crosses it): ASCII
// by table, other text through ICU, ill-formed bytes copied.
void append_case_mapped_line(std::string_view line, Case to, std::string& out, CaseScratch& scratch) {
    if (is_ascii(line)) {
        for (char c : line) out += ascii_mapped(c, to);
        return;
    }
    // `run` is where the well-formed stretch not yet mapped begins. For "é", the byte FF and "b",
    // ICU gets "é", FF is copied, and the call after the loop maps "b". Whole stretches go to ICU,
    // not single characters, because the lower-case form of a sigma depends on its neighbours.
    size_t run = 0;
    for (size_t at = 0; at < line.size();) {
        const size_t start = at;
        if (next_char(line, at) != NOT_A_CHAR) continue;
        append_icu_mapped(line.substr(run, start - run), to, out, scratch);
        out.append(line.substr(start, at - start));
        run = at;
    }
    append_icu_mapped(line.substr(run), to, out, scratch);
}

// A line feed is neither cased nor case-ignorable, so mapping line by line
// gives what mapping the whole text would, Final_Sigma included.
std::string case_mapped(std::string_view text, Case to) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    CaseScratch scratch;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        append_case_mapped_line(text.substr(start, end - start), to, out, scratch);
        // After a final line feed `start` equals the size of the text, so one empty line is
        // mapped, adds nothing, and the loop ends here without writing a second line feed.
        if (end == text.size()) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// The full mapping of one character on its own, with no context rule.
void append_char_mapped(char32_t c, Case to, std::string& out) {
    if (c < 0x80) {
        out += ascii_mapped(char(c), to);
        return;
    }
    // Two units hold any code point, which matters because U16_APPEND_UNSAFE does not check the
    // capacity.
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, UChar32(c));
    UChar mapped[32];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t count = to == Case::Upper ? u_strToUpper(mapped, 32, source, length, "", &error)
                                            : u_strToLower(mapped, 32, source, length, "", &error);
    if (U_FAILURE(error)) {
        append_char(out, c);
        return;
    }
    // One character may map to several: "ß" in upper case gives "SS", so the loop runs twice.
    // U16_NEXT moves `i` itself, by two units for a surrogate pair.
    for (int32_t i = 0; i < count;) {
        UChar32 m;
        U16_NEXT(mapped, i, count, m);
        append_char(out, char32_t(m));
    }
}

// --- Lines -------------------------------------------------------------------------

// Calls `each(line, out)` for every line (final line feed set aside), with
// the line feeds between lines and the final one written around them.
template <typename Each>
std::string map_lines(std::string_view text, size_t reserve, Each each) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(reserve);
    // "a\n" gives one call and "a\n\n" two, the second with an empty line. "\n" alone is one empty
    // line, while empty text returned above without any call.
    const bool final_line_feed = text.back() == '\n';
    if (final_line_feed) text.remove_suffix(1);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        each(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), out);
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    if (final_line_feed) out += '\n';
    return out;
}

template <typename Range>
std::string join_lines(const Range& lines, bool final_line_feed, size_t reserve) {
    std::string out;
    out.reserve(reserve);
    // A flag rather than a test for empty output: the first lines may be empty, and their line
    // feeds would go missing.
    bool first = true;
    for (std::string_view line : lines) {
        if (!first) out += '\n';
        first = false;
        out += line;
    }
    // With no lines at all nothing is written, whatever `final_line_feed` says. The public
    // overload differs in this.
    if (final_line_feed && !first) out += '\n';
    return out;
}

// An empty line is blank too. A line with an ill-formed byte is not, so such bytes are never
// dropped as blank.
bool is_blank_line(std::string_view line) {
    for (size_t at = 0; at < line.size();)
        if (!is_white_space(next_char(line, at))) return false;
    return true;
}

// Guards the divisions and remainders of the tab code against a zero width. Wrapping at 1 puts
// every word on its own line.
uint32_t at_least_one(uint32_t width) {
    return width == 0 ? 1 : width;
}

// Writes the words of a paragraph in lines of at most `width` characters;
// `start_line` opens an output line and `append` adds to the open one.
template <typename StartLine, typename Append>
void wrap_words(std::span<const std::string_view> lines, uint32_t width, StartLine start_line,
                Append append) {
    width = at_least_one(width);
    // False until the first word of the call has opened a line. `open` and `chars` live outside
    // the loop over the lines, so words of one source line can fill up the output line begun by
    // the line before.
    bool open = false;
    size_t chars = 0;
    for (std::string_view line : lines) {
        size_t at = 0;
        while (at < line.size()) {
            // Skip white space, then take one word, counting its characters.
            size_t word_start = at;
            if (is_white_space(next_char(line, at))) continue;
            size_t word_chars = 1;
            size_t word_end = at;
            while (at < line.size()) {
                // The look-ahead uses a copy, so white space that ends the word is left for the
                // outer loop to skip.
                size_t next = at;
                if (is_white_space(next_char(line, next))) break;
                at = next;
                ++word_chars;
                word_end = at;
            }
            const std::string_view word = line.substr(word_start, word_end - word_start);
            // With width 5, "ab cd ef" first joins "cd" since 2 + 1 + 2 = 5 fits, then opens a new
            // line for "ef" since 5 + 1 + 2 = 8 doesn't. A word longer than the width stands alone
            // on its line and is not cut.
            if (open && chars + 1 + word_chars <= width) {
                append(std::string_view(" "));
                append(word);
                chars += 1 + word_chars;
            } else {
                start_line();
                append(word);
                chars = word_chars;
                open = true;
            }
        }
    }
}

// --- Line numbers --------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Undoes `add_line_numbers`, whose numbers may have spaces before them: " 1: x" becomes "x". At
// most one blank after the number is taken, so "3:   x" keeps two spaces of its indentation. The
// mark after the digits is optional, and a line whose first non-blank character is no digit comes
// back whole, leading blanks included.
std::string_view without_line_number(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size() || !is_digit(line[at])) return line;
    while (at < line.size() && is_digit(line[at])) ++at;
    if (at < line.size() && (line[at] == ')' || line[at] == '.' || line[at] == ':')) ++at;
    if (at < line.size() && is_blank(line[at])) ++at;
    return line.substr(at);
}

// --- Quotes ------------------------------------------------------------------------------

bool opens_before(char32_t c) {
    // The last two are the en dash and the em dash.
    return is_white_space(c) || c == '(' || c == '[' || c == '{' || c == '<' || c == 0x2013 || c == 0x2014;
}

}  // namespace

// --- Lines, shared -----------------------------------------------------------------

Lines split_lines(std::string_view text) {
    Lines out;
    if (text.empty()) return out;
    // "\n" is one empty line with the flag set; empty text is no line at all. Since the flag is
    // kept apart, sorting or reversing the lines can't move the final line feed into the middle.
    if (text.back() == '\n') {
        out.final_line_feed = true;
        text.remove_suffix(1);
    }
    out.lines.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.lines.push_back(text.substr(start));
            break;
        }
        out.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string join_lines(std::span<const std::string_view> lines, bool final_line_feed) {
    // One byte per line covers the line feeds between the lines and a final one.
    size_t size = lines.size();
    for (std::string_view line : lines) size += line.size();
    // The third argument selects the template above. It is told to leave out the final line feed,
    // which is added here even for an empty list.
    std::string out = join_lines(lines, false, size);
    if (final_line_feed) out += '\n';
    return out;
}

std::string prefix_suffix_lines(std::string_view text, std::string_view prefix, std::string_view suffix) {
    // Counts one line too many when the text ends in a line feed; the number only sizes the
    // reserve.
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    return map_lines(text, text.size() + lines * (prefix.size() + suffix.size()),
                     [&](std::string_view line, std::string& out) {
                         out += prefix;
                         out += line;
                         out += suffix;
                     });
}

// --- Case ------------------------------------------------------------------------------

std::string upper_case(std::string_view text) {
    return case_mapped(text, Case::Upper);
}

std::string lower_case(std::string_view text) {
    return case_mapped(text, Case::Lower);
}

std::string title_case(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    bool word_start = true;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t c = next_char(text, at);
        if (is_letter(c)) {
            // Each letter is mapped without its neighbours, so a capital sigma at the end of a
            // word becomes the ordinary small one, unlike in `lower_case`.
            append_char_mapped(c, word_start ? Case::Upper : Case::Lower, out);
            word_start = false;
            continue;
        }
        out.append(text.substr(start, at - start));
        // A non-letter starts a new word, except the straight and the curly apostrophe: "don't"
        // becomes "Don't", not "Don'T".
        word_start = !(c == '\'' || c == 0x2019);
    }
    return out;
}

std::string toggle_case(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t c = next_char(text, at);
        // Titlecase letters such as U+01C5 have neither property and are copied, as are ill-formed
        // bytes.
        if (has_property(c, UCHAR_UPPERCASE))
            append_char_mapped(c, Case::Lower, out);
        else if (has_property(c, UCHAR_LOWERCASE))
            append_char_mapped(c, Case::Upper, out);
        else
            out.append(text.substr(start, at - start));
    }
    return out;
}

// --- Line order --------------------------------------------------------------------------

std::strong_ordering compare_lines(std::string_view a, std::string_view b, bool case_insensitive,
                                   bool descending) {
    std::strong_ordering order = std::strong_ordering::equal;
    if (case_insensitive) {
        const std::string ka = lower_case(a), kb = lower_case(b);
        order = std::string_view(ka) <=> std::string_view(kb);
    } else {
        // char_traits<char> compares as unsigned char: byte order.
        order = a <=> b;
    }
    // Comparing 0 with the ordering swaps less and greater and leaves equal as it is.
    return descending ? 0 <=> order : order;
}

std::string sort_lines(std::string_view text, bool descending, bool case_insensitive,
                       bool remove_duplicates) {
    Lines split = split_lines(text);
    struct Item {
        std::string_view key;
        std::string_view line;
    };
    // The lower-cased keys are made once, not at every comparison.
    std::vector<std::string> lowered;
    if (case_insensitive) {
        lowered.reserve(split.lines.size());
        for (std::string_view line : split.lines) lowered.push_back(lower_case(line));
    }
    // The keys may be views into `lowered`, so that vector must be complete by now: growing it
    // later could move the strings and leave the views dangling.
    std::vector<Item> items;
    items.reserve(split.lines.size());
    for (size_t i = 0; i < split.lines.size(); ++i)
        items.push_back({case_insensitive ? std::string_view(lowered[i]) : split.lines[i], split.lines[i]});
    // Descending order swaps the operands instead of reversing an ascending result, so lines with
    // equal keys keep their source order: "b", "B", "a" sorted without regard to case stays "b",
    // "B", "a".
    if (descending)
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return b.key < a.key; });
    else
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a.key < b.key; });
    if (remove_duplicates) {
        // Sorted by key, equal keys stand together: a key already kept can
        // only be the last one kept.
        auto kept = std::unique(items.begin(), items.end(),
                                [](const Item& a, const Item& b) { return a.key == b.key; });
        items.erase(kept, items.end());
    }
    std::string out;
    out.reserve(text.size());
    bool first = true;
    for (const Item& item : items) {
        if (!first) out += '\n';
        first = false;
        // The line as it was written goes out, never its lower-cased key.
        out += item.line;
    }
    if (split.final_line_feed) out += '\n';
    return out;
}

std::string dedup_lines(std::string_view text) {
    Lines split = split_lines(text);
    // The set holds views into `text`, not copies. Lines are equal only byte for byte, so "a" and
    // "a " both stay, and the first of equal lines keeps its place.
    std::unordered_set<std::string_view> seen;
    seen.reserve(split.lines.size());
    std::vector<std::string_view> kept;
    kept.reserve(split.lines.size());
    for (std::string_view line : split.lines)
        if (seen.insert(line).second) kept.push_back(line);
    return join_lines(kept, split.final_line_feed, text.size());
}

std::string reverse_lines(std::string_view text) {
    Lines split = split_lines(text);
    std::reverse(split.lines.begin(), split.lines.end());
    // The line feed goes back to the end: "a\nb\n" gives "b\na\n", and "a\nb" gives "b\na".
    return join_lines(split.lines, split.final_line_feed, text.size());
}

// --- Line numbers ------------------------------------------------------------------------

std::string add_line_numbers(std::string_view text) {
    if (text.empty()) return {};
    std::string_view body = text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
    // Counted without the final line feed, so it equals the number of calls `map_lines` makes and
    // the highest number written.
    const size_t count = size_t(std::count(body.begin(), body.end(), '\n')) + 1;
    // The width of the highest number, to which the others are padded on the left: with 12 lines
    // the first begins " 1: " and the last "12: ".
    const size_t digits = fmt::formatted_size("{}", count);
    size_t number = 0;
    return map_lines(text, text.size() + count * (digits + 2), [&](std::string_view line, std::string& out) {
        fmt::format_to(std::back_inserter(out), "{:>{}}: ", ++number, digits);
        out += line;
    });
}

std::string remove_line_numbers(std::string_view text) {
    return map_lines(text, text.size(),
                     [](std::string_view line, std::string& out) { out += without_line_number(line); });
}

// --- Wrapping and joining -------------------------------------------------------------------

void wrap_paragraph(std::span<const std::string_view> lines, uint32_t width, std::vector<std::string>& out) {
    // `wrap_words` opens a line before it appends to one, so `out.back()` exists and lines already
    // in `out` are not extended.
    wrap_words(
        lines, width, [&] { out.emplace_back(); }, [&](std::string_view piece) { out.back() += piece; });
}

std::string hard_wrap(std::string_view text, uint32_t width) {
    Lines split = split_lines(text);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    bool first = true;
    // The line feed goes before each output line but the first, not after it, so the end of the
    // text can be settled separately.
    auto start_line = [&] {
        if (!first) out += '\n';
        first = false;
    };
    auto append = [&](std::string_view piece) { out += piece; };
    size_t paragraph_start = 0;
    auto flush = [&](size_t end) {
        if (end > paragraph_start)
            wrap_words(std::span(split.lines).subspan(paragraph_start, end - paragraph_start), width,
                       start_line, append);
    };
    for (size_t i = 0; i < split.lines.size(); ++i) {
        if (!is_blank_line(split.lines[i])) continue;
        flush(i);
        paragraph_start = i + 1;
        // A blank line ends the paragraph and is written as an empty line, without its white
        // space. "a b\n \nc" writes "a b", then this line feed, then the one that opens "c": "a
        // b\n\nc".
        start_line();
    }
    // The last paragraph has no blank line after it to flush it.
    flush(split.lines.size());
    if (split.final_line_feed && !first) out += '\n';
    return out;
}

std::string remove_line_breaks(std::string_view text) {
    Lines split = split_lines(text);
    std::string out;
    out.reserve(text.size());
    bool first = true;
    // True while the last output line has text that the next line can join. A blank line clears
    // it, so paragraphs stay apart: "a\nb\n\nc" becomes "a b\n\nc".
    bool joining = false;
    for (std::string_view line : split.lines) {
        const std::string_view trimmed = base::trim_space(line);
        if (!trimmed.empty() && joining) {
            out += ' ';
            out += trimmed;
            continue;
        }
        if (!first) out += '\n';
        first = false;
        out += trimmed;
        joining = !trimmed.empty();
    }
    if (split.final_line_feed && !first) out += '\n';
    return out;
}

std::string trim_trailing(std::string_view text) {
    return map_lines(text, text.size(), [](std::string_view line, std::string& out) {
        size_t end = line.size();
        while (end > 0 && is_blank(line[end - 1])) --end;
        out += line.substr(0, end);
    });
}

// --- Tabs and spaces --------------------------------------------------------------------------

std::string detab(std::string_view text, uint32_t tab_width) {
    const size_t w = at_least_one(tab_width);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t column = 0;
    for (char c : text) {
        if (c == '\t') {
            // Fills up to the next tab stop: with width 4, a tab in column 5 gives 4 - 1 = 3
            // spaces. On a stop, such as column 4, it gives the full 4, never none.
            const size_t spaces = w - column % w;
            out.append(spaces, ' ');
            column += spaces;
        } else if (c == '\n') {
            out += c;
            column = 0;
        } else {
            out += c;
            // Each character counts one column: its first byte advances.
            if (!is_continuation(static_cast<unsigned char>(c))) ++column;
        }
    }
    return out;
}

std::string entab(std::string_view text, uint32_t tab_width) {
    const size_t w = at_least_one(tab_width);
    return map_lines(text, text.size(), [w](std::string_view line, std::string& out) {
        size_t at = 0, width = 0;
        // Only the leading blanks are measured; tabs further along the line stay. A tab moves to
        // the next stop: with width 4, a space and a tab measure 4, and so become one tab.
        for (; at < line.size() && is_blank(line[at]); ++at)
            width = line[at] == ' ' ? width + 1 : (width / w + 1) * w;
        if (at == 0) {
            out += line;
            return;
        }
        // A width of 6 with tabs of 4 gives one tab and two spaces.
        out.append(width / w, '\t');
        out.append(width % w, ' ');
        out += line.substr(at);
    });
}

// --- Invisible and control characters ------------------------------------------------------------

bool is_invisible_char(char32_t c) {
    switch (c) {
        case 0x00AD:
        case 0x034F:
        case 0x061C:
        case 0x115F:
        case 0x1160:
        case 0x17B4:
        case 0x17B5:
        case 0x180E:
        case 0x3164:
        case 0xFEFF:
        case 0xFFA0: return true;
        default: break;
    }
    // The first range takes in U+200D, the zero width joiner, which `is_gremlin` exempts.
    // NOT_A_CHAR lies outside all of these, so ill-formed bytes are not invisible.
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F);
}

bool is_gremlin(char32_t c) {
    // Tab and line feed are the only control characters spared; a carriage return is a gremlin.
    if (c < 0x20) return c != '\t' && c != '\n';
    if (c >= 0x7F && c <= 0x9F) return true;
    // The zero width joiner stays because removing it would break joined emoji into their parts.
    return c != 0x200D && is_invisible_char(c);
}

size_t count_gremlins(std::string_view text) {
    size_t count = 0;
    // Asks the same question as `zap_gremlins`, so the count, in characters and not bytes, is the
    // number that one would remove.
    for (size_t at = 0; at < text.size();)
        if (is_gremlin(next_char(text, at))) ++count;
    return count;
}

std::string zap_gremlins(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        if (!is_gremlin(next_char(text, at))) out.append(text.substr(start, at - start));
    }
    return out;
}

StrippedText strip_leading_invisibles(std::string_view text, bool at_line_start) {
    StrippedText result;
    result.text.reserve(text.size());
    bool line_start = at_line_start;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t c = next_char(text, at);
        if (line_start && is_invisible_char(c)) {
            ++result.removed;
            // `line_start` stays true, so a whole run of invisible characters goes, not just the
            // first.
            continue;
        }
        result.text.append(text.substr(start, at - start));
        // A space or tab leaves `line_start` as it was: invisible characters behind the
        // indentation are removed too, and the indentation itself is kept. Any other character
        // ends the line's start, and invisible characters after it stay.
        if (c == '\n' || c == '\r')
            line_start = true;
        else if (c != ' ' && c != '\t')
            line_start = false;
    }
    return result;
}

// --- Quotes ------------------------------------------------------------------------------------------

std::string straighten_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t c = next_char(text, at);
        // Each range has four forms, the low and the reversed quotes among them, so more than the
        // common opening and closing pair is replaced.
        if (c >= 0x2018 && c <= 0x201B)
            out += '\'';
        else if (c >= 0x201C && c <= 0x201F)
            out += '"';
        else
            out.append(text.substr(start, at - start));
    }
    return out;
}

std::string educate_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Needed beside `previous`, whose starting value 0 is not a character that a quote opens
    // after.
    bool at_start = true;
    char32_t previous = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t c = next_char(text, at);
        if (c == '"') {
            // In `say "hi"` the first quote follows a space and opens; the second follows "i" and
            // closes.
            append_char(out, at_start || opens_before(previous) ? 0x201C : 0x201D);
        } else if (c == '\'') {
            // The closing form is the default because it is also the apostrophe: in "don't" the
            // mark follows a letter and stays U+2019.
            char32_t quote = 0x2019;
            if (at_start)
                quote = 0x2018;
            else if (!is_alphanumeric(previous) && opens_before(previous))
                quote = 0x2018;
            append_char(out, quote);
        } else {
            out.append(text.substr(start, at - start));
        }
        // After an ill-formed byte this is NOT_A_CHAR, before which nothing opens, so a quote that
        // follows it closes.
        previous = c;
        at_start = false;
    }
    return out;
}

}  // namespace tessarin::editor
