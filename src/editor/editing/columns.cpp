/*
 * Works on text as plain strings, finding a field by counting delimiters from the left of each
 * line. The column and delimiter choices are first turned into an index and a character, with
 * unusable input falling back to the first column and the comma. Copying and deleting then both
 * cut the text into lines, handle each line on its own and put the line feeds back, so the number
 * of lines stays the same. Nothing is kept between calls.
 */
#include "editor/editing/columns.h"

#include <array>
#include <limits>

#include "base/text.h"
#include "editor/editing/transforms.h"

namespace tessarin::editor {

char column_delimiter(size_t choice) {
    constexpr std::array<char, 5> DELIMITERS = {',', '\t', ';', '|', ' '};
    return choice < DELIMITERS.size() ? DELIMITERS[choice] : ',';
}

size_t parse_column_number(std::string_view text) {
    text = base::trim_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a 5 still fits (exactly the 64-bit maximum), while a 6
        // lowers the limit to 1844674407370955160 and gives 0.
        if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
        number = number * 10 + digit;
    }
    // Zero is ruled out first because number - 1 would wrap to the maximum. The second test
    // matters only where size_t is narrower than 64 bits.
    if (number == 0 || number - 1 > std::numeric_limits<size_t>::max()) return 0;
    return size_t(number - 1);
}

// The pieces point into `line`, so its characters must outlive them. "a,,b" gives "a", "" and "b";
// an empty line gives one empty field.
std::vector<std::string_view> split_fields(std::string_view line, char delimiter) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(delimiter, start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        // After a trailing delimiter this equals the line's length, which substr accepts, yielding
        // the last empty field.
        start = end + 1;
    }
}

namespace {

// Field `index` of a line, found without splitting the whole line.
std::string_view field_of(std::string_view line, char delimiter, size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        const size_t next = line.find(delimiter, start);
        if (next == std::string_view::npos) return {};
        start = next + 1;
    }
    const size_t end = line.find(delimiter, start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::string copy_column(std::string_view text, char delimiter, size_t index) {
    const Lines split = split_lines(text);
    std::vector<std::string_view> fields;
    fields.reserve(split.lines.size());
    for (std::string_view line : split.lines) fields.push_back(field_of(line, delimiter, index));
    return join_lines(fields, split.final_line_feed);
}

std::string delete_column(std::string_view text, char delimiter, size_t index) {
    const Lines split = split_lines(text);
    std::string out;
    out.reserve(text.size());
    bool first = true;
    for (std::string_view line : split.lines) {
        // The line feed goes before each line but the first, so a line left empty by the deletion
        // still keeps its place.
        if (!first) out += '\n';
        first = false;
        // The field's bounds: from after the delimiter that opens it to the
        // delimiter that closes it, which goes with it (for the last field,
        // the delimiter before it goes instead).
        size_t start = 0;
        bool present = true;
        for (size_t i = 0; i < index && present; ++i) {
            const size_t next = line.find(delimiter, start);
            if (next == std::string_view::npos)
                present = false;
            else
                start = next + 1;
        }
        if (!present) {
            out += line;
            continue;
        }
        const size_t end = line.find(delimiter, start);
        // For "a,b,c" and index 1, start is 2 and end is 3: "a," and "c" remain. For index 2,
        // start is 4 with no closing delimiter, so the first 3 characters, "a,b", remain.
        if (end != std::string_view::npos) {
            out += line.substr(0, start);
            out += line.substr(end + 1);
        } else if (start > 0) {
            out += line.substr(0, start - 1);
        }
        // The only field of a line without the delimiter: nothing is left.
    }
    if (split.final_line_feed) out += '\n';
    return out;
}

}  // namespace tessarin::editor
