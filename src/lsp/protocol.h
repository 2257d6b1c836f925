#pragma once
// The records a language server's answers are read into, the positions in
// them (columns counted in the code units agreed with the server, turned
// into the character offsets GTK counts in), the file URIs that name
// documents, and the parameter objects that name a document and a place.
//
// Readers never fail otherwise than by giving nothing: a member missing or
// of the wrong type reads as JSON null, and a record that lacks what it
// cannot do without is left out.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::lsp {

// Agreed at initialize; any value above 1 is taken as UTF-32.
enum class PositionEncoding : uint8_t { Utf8 = 0, Utf16 = 1, Utf32 = 2 };

// The number of characters of `line` (UTF-8, without its line end) that come
// before `column`; a column inside a character gives that character's index,
// one at or past the end the line's length.
uint32_t protocol_column_to_chars(std::string_view line, uint32_t column, PositionEncoding encoding);

// The other way: the column, in the encoding's code units, of the first
// `chars` characters of `line`; fewer when the line is shorter. A column
// that does not fit 32 bits is the largest one that does.
uint32_t chars_to_protocol_column(std::string_view line, uint64_t chars, PositionEncoding encoding);

struct LspPosition {
    uint32_t line = 0;
    uint32_t character = 0;
    bool operator==(const LspPosition&) const = default;
};

struct LspRange {
    LspPosition start;
    LspPosition end;
    bool operator==(const LspRange&) const = default;
};

// A member of an object; JSON null when the value is no object or has no
// such member.
const nlohmann::json& member(const nlohmann::json& value, std::string_view key);

// A JSON number written without sign, fraction or exponent; none otherwise.
std::optional<uint64_t> read_non_negative(const nlohmann::json& value);

// {"start": {"line", "character"}, "end": {…}}, each a non-negative integer
// cut to its low 32 bits; none when any of them is missing or not one.
std::optional<LspRange> read_range(const nlohmann::json& value);

struct TextEdit {
    LspRange range;
    std::string new_text;
    bool operator==(const TextEdit&) const = default;
};

// A "range" that reads and a string "newText"; none otherwise.
std::optional<TextEdit> read_text_edit(const nlohmann::json& value);
// The edits that read, in array order; anything but an array gives none.
std::vector<TextEdit> read_text_edits(const nlohmann::json& value);

// Lower is more severe; lists of diagnostics are ordered by it.
enum class DiagnosticSeverity : uint8_t { Error = 0, Warning = 1, Information = 2, Hint = 3 };

struct Diagnostic {
    LspRange range;
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    std::string message;
    std::optional<std::string> source;
    std::optional<std::string> code;
    // The whole diagnostic as received, sent back with code-action requests.
    nlohmann::json raw;
    bool operator==(const Diagnostic&) const = default;
};

// A "range" that reads and a string "message"; none otherwise. A severity
// other than 1 to 4 counts as an error; a numeric code becomes its decimal
// text.
std::optional<Diagnostic> read_diagnostic(const nlohmann::json& value);

// "file://" and the path's bytes, each byte but ASCII letters, digits and
// "-._~/" written as "%XX". The path need not be UTF-8.
std::string path_to_uri(const std::filesystem::path& path);
// The local path of a "file:" URI with an empty or "localhost" host and an
// absolute path, percent-escapes decoded; none for anything else, and for
// a URI whose path would hold a NUL byte (no file can have that name, and a
// C call given it would stop short at it).
std::optional<std::filesystem::path> uri_to_path(std::string_view uri);

// {"uri": uri}.
nlohmann::json text_document_identifier(std::string_view uri);
// {"character": character, "line": line}.
nlohmann::json position_json(uint32_t line, uint32_t character);
// {"position": position_json, "textDocument": text_document_identifier}.
nlohmann::json text_document_position_params(std::string_view uri, LspPosition position);

}  // namespace tessarin::lsp
