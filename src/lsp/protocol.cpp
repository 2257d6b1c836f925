/*
 * Converts between the editor's values and the JSON of the Language Server Protocol: columns,
 * ranges, edits, diagnostics and file URIs. The readers build on member, which answers a missing
 * key or a value that is no object with one shared null, so lookups chain without checks and a bad
 * required field ends as nullopt instead of an exception. Optional fields fall back to a default
 * or stay empty. Column conversion runs on walk_characters in both directions, so both treat
 * malformed bytes alike.
 */
#include "lsp/protocol.h"

#include <glib.h>

#include <limits>

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

// member returns a reference, so what it gives for "nothing" must be an object that outlives the
// call.
const json NULL_VALUE;

// "é" (U+00E9) takes 2 units in UTF-8 and 1 in UTF-16; U+1F600 takes 4 and 2. In the remaining
// case a character is one unit.
uint32_t units_of(gunichar c, PositionEncoding encoding) {
    switch (encoding) {
        case PositionEncoding::Utf8: return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        case PositionEncoding::Utf16: return c < 0x10000 ? 1 : 2;
        default: return 1;
    }
}

// Walks the characters of `line`, calling `step(units)` for each until it
// returns false. Malformed bytes never come from a GTK buffer; each counts
// as one character of one unit so the walk still ends.
template <typename Step>
void walk_characters(std::string_view line, PositionEncoding encoding, Step step) {
    const char* p = line.data();
    const char* end = line.data() + line.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        const bool malformed = c == gunichar(-1) || c == gunichar(-2);
        const char* next = malformed ? p + 1 : g_utf8_next_char(p);
        if (!step(malformed ? 1 : units_of(c, encoding))) return;
        p = next;
    }
}

std::optional<LspPosition> read_position(const json& value) {
    const auto line = read_non_negative(member(value, "line"));
    const auto character = read_non_negative(member(value, "character"));
    if (!line || !character) return std::nullopt;
    return LspPosition{static_cast<uint32_t>(*line), static_cast<uint32_t>(*character)};
}

std::optional<std::string> string_member(const json& value, std::string_view key) {
    const json& m = member(value, key);
    if (!m.is_string()) return std::nullopt;
    return m.get<std::string>();
}

DiagnosticSeverity severity_of(const json& value) {
    // A missing, negative or unknown severity becomes Error, as does 1.
    switch (read_non_negative(value).value_or(0)) {
        case 2: return DiagnosticSeverity::Warning;
        case 3: return DiagnosticSeverity::Information;
        case 4: return DiagnosticSeverity::Hint;
        default: return DiagnosticSeverity::Error;
    }
}

std::optional<std::string> code_of(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Unsigned comes first because is_number_integer is true for it as well, and a value above the
    // signed range would not survive int64_t.
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    // The writer's shortest form that reads back to the same number.
    if (value.is_number_float()) return value.dump();
    return std::nullopt;
}

bool is_unreserved(unsigned char c) {
    // "/" counts as unreserved so that a path keeps its separators in the URI.
    return g_ascii_isalnum(c) || c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
}

}  // namespace

// Counts the characters that fit whole into `column` units. With U+1F600 between "a" and "b" in
// UTF-16, column 3 gives 2 characters; column 2 falls inside the pair and gives 1, the place
// before it. A column past the end gives the line's length.
uint32_t protocol_column_to_chars(std::string_view line, uint32_t column, PositionEncoding encoding) {
    uint64_t units = 0;
    uint32_t chars = 0;
    walk_characters(line, encoding, [&](uint32_t width) {
        units += width;
        if (units > column) return false;
        ++chars;
        return true;
    });
    return chars;
}

// The way back: 2 characters of that same line give column 3 in UTF-16. A count past the end gives
// the width of the whole line.
uint32_t chars_to_protocol_column(std::string_view line, uint64_t chars, PositionEncoding encoding) {
    uint64_t units = 0;
    uint64_t walked = 0;
    walk_characters(line, encoding, [&](uint32_t width) {
        if (walked == chars) return false;
        ++walked;
        units += width;
        return true;
    });
    // The sum is kept in 64 bits and held at the largest 32-bit value, since a plain cast would
    // wrap to a small column.
    return units > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : uint32_t(units);
}

// The result points into `value` or to the shared null, so it must not be kept longer than `value`
// lives.
const json& member(const json& value, std::string_view key) {
    if (!value.is_object()) return NULL_VALUE;
    const auto it = value.find(key);
    return it == value.end() ? NULL_VALUE : *it;
}

std::optional<uint64_t> read_non_negative(const json& value) {
    // Values built in code hold small numbers as signed integers; the reader
    // holds every number written without a sign as unsigned.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // The sign is tested before the cast, which would turn -1 into a huge number. Fractions, even
    // 1.0, give none.
    if (value.is_number_integer() && value.get<int64_t>() >= 0) return uint64_t(value.get<int64_t>());
    return std::nullopt;
}

// The order is not checked: a start after the end comes through as read.
std::optional<LspRange> read_range(const json& value) {
    const auto start = read_position(member(value, "start"));
    const auto end = read_position(member(value, "end"));
    if (!start || !end) return std::nullopt;
    return LspRange{*start, *end};
}

std::optional<TextEdit> read_text_edit(const json& value) {
    auto range = read_range(member(value, "range"));
    auto new_text = string_member(value, "newText");
    // An empty newText is valid, as it stands for a deletion; only a missing one or one that is no
    // string fails.
    if (!range || !new_text) return std::nullopt;
    return TextEdit{*range, std::move(*new_text)};
}

std::vector<TextEdit> read_text_edits(const json& value) {
    std::vector<TextEdit> out;
    // Anything but an array, null included, means no edits. Elements that cannot be read are
    // skipped below, so the result can be shorter than the array; the order stays.
    if (!value.is_array()) return out;
    for (const json& item : value)
        if (auto edit = read_text_edit(item)) out.push_back(std::move(*edit));
    return out;
}

std::optional<Diagnostic> read_diagnostic(const json& value) {
    auto range = read_range(member(value, "range"));
    auto message = string_member(value, "message");
    // Only the range and the message are required; the other fields do not make a diagnostic fail.
    if (!range || !message) return std::nullopt;
    Diagnostic d;
    d.range = *range;
    d.severity = severity_of(member(value, "severity"));
    d.message = std::move(*message);
    d.source = string_member(value, "source");
    d.code = code_of(member(value, "code"));
    // Keeps the whole element, members not read here included.
    d.raw = value;
    return d;
}

std::string path_to_uri(const std::filesystem::path& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const std::string& bytes = path.native();
    std::string uri = "file://";
    // Three bytes for each path byte is the worst case, when all of them are escaped.
    uri.reserve(uri.size() + bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (is_unreserved(c)) {
            uri += char(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0xf];
        }
    }
    return uri;
}

std::optional<std::filesystem::path> uri_to_path(std::string_view uri) {
    constexpr std::string_view SCHEME = "file://";
    constexpr std::string_view LOCALHOST = "localhost";
    if (uri.size() <= 6 || !uri.starts_with(SCHEME)) return std::nullopt;
    std::string_view rest = uri.substr(SCHEME.size());
    if (rest.size() > 8 && rest.starts_with(LOCALHOST)) rest.remove_prefix(LOCALHOST.size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string bytes;
    bytes.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A "%" without two hex digits after it is kept as it is, so "/50%" stays the same while
        // "/a%20b" becomes "/a b".
        if (rest[i] == '%' && i + 2 < rest.size() && g_ascii_isxdigit(rest[i + 1]) &&
            g_ascii_isxdigit(rest[i + 2])) {
            bytes += char(g_ascii_xdigit_value(rest[i + 1]) * 16 + g_ascii_xdigit_value(rest[i + 2]));
            i += 2;
        } else {
            bytes += rest[i];
        }
    }
    // Tested after decoding, because "%00" becomes a NUL, at which C file functions would end the
    // path.
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(std::move(bytes));
}

json text_document_identifier(std::string_view uri) {
    return json{{"uri", std::string(uri)}};
}

json position_json(uint32_t line, uint32_t character) {
    return json{{"character", character}, {"line", line}};
}

json text_document_position_params(std::string_view uri, LspPosition position) {
    return json{{"position", position_json(position.line, position.character)},
                {"textDocument", text_document_identifier(uri)}};
}

}  // namespace tessarin::lsp
