#pragma once
// The bytes of a file to the text of a document and back: the encoding
// choice, byte-order marks, line endings and the refusal of binary data.
// Pure functions without shared state; safe on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "base/result.h"
#include "text/encodings.h"

namespace tessarin::text {

// The line break of a file.
enum class LineEnding : std::uint8_t { Lf, Crlf, Cr };

// "lf", "crlf", "cr": the values of the line-ending window action.
std::string_view line_ending_name(LineEnding ending);
std::optional<LineEnding> line_ending_from_name(std::string_view name);

// How a document's text is stored on disk.
struct TextFormat {
    Encoding encoding = Encoding::Utf8;
    LineEnding line_ending = LineEnding::Lf;
    bool bom = false;

    bool operator==(const TextFormat&) const = default;
};

// What decoding noticed about a file that loaded.
enum class LoadWarning : std::uint8_t {
    Replaced,          // malformed bytes are shown as U+FFFD
    MixedLineEndings,  // more than one kind of line break
    UnusualForm,       // writing the text back would not give the file's bytes
    // Both of the last two: one value, so that every holder of a warning
    // keeps holding one and each place that tells the user says both.
    MixedLineEndingsAndUnusualForm,
};

struct DecodedText {
    std::string text;  // UTF-8, every line break LF
    TextFormat format;
    std::optional<LoadWarning> warning;
};

enum class DecodeError : std::uint8_t { Binary };

// "This appears to be a binary file …" for Binary.
std::string_view display_text(DecodeError error);
// "Binary".
std::string_view debug_text(DecodeError error);

// The first character of a text that the target encoding cannot hold.
struct EncodeError {
    char32_t character = 0;
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based, in characters
    std::string encoding;    // encoding_label of the target, without BOM

    bool operator==(const EncodeError&) const = default;
};

std::string display_text(const EncodeError& error);
// EncodeError { character: '→', line: 2, column: 2, encoding: "Windows-1252" }
std::string debug_text(const EncodeError& error);

// Both errors carried as generic errors; the message is the display text.
base::Error to_error(DecodeError error);
base::Error to_error(const EncodeError& error);

// The encoding (forced, byte-order mark, valid UTF-8 or a guess), the text
// with LF line breaks, the file's format and a warning; Binary when the text
// holds U+0000.
tl::expected<DecodedText, DecodeError> decode_text(std::string_view bytes,
                                                   std::optional<Encoding> forced = std::nullopt);

// The bytes of `text` (line breaks LF, CR LF or CR in any mixture) in
// `format`, or the first character the encoding cannot hold.
tl::expected<std::string, EncodeError> encode_text(std::string_view text, const TextFormat& format);

// Every CR LF and every lone CR becomes LF. Without a CR the text comes back
// as it was given, without a copy (pass it by std::move).
std::string normalize_line_endings(std::string text);

// The name shown for an encoding: "Windows-1252", "UTF-16LE", "UTF-8 with BOM" …
std::string encoding_label(Encoding encoding, bool bom);

// The sentence that says what saving a document with this format and load
// warning will change, if anything. Line endings alone ask nothing, so mixed
// endings with an unusual form give the unusual form's sentence.
std::optional<std::string> decode_warning_text(const TextFormat& format, std::optional<LoadWarning> warning);

// One pass over bytes: whether they are well-formed UTF-8, and whether
// they hold U+0000 or a CR (counted only before a malformed sequence).
struct Utf8Scan {
    bool valid = true;
    bool nul = false;
    bool cr = false;
};
Utf8Scan scan_utf8(std::string_view bytes);

// Where the run of well-formed multi-byte sequences that starts at
// bytes[from] ends (at the next byte below 0x80, or the end of the bytes),
// or none when a malformed sequence comes first. For scanners that pass
// over ASCII themselves.
std::optional<std::size_t> utf8_run_end(std::string_view bytes, std::size_t from);

// The display text of DecodeError::Binary.
std::string binary_file_error();

}  // namespace tessarin::text
