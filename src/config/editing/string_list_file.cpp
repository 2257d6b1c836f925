/*
 * Writes and reads a flat JSON array of strings. Reading checks the whole text as UTF-8, then
 * streams it through StringListReader, which gathers the strings and stops at the first value of
 * another kind. A syntax error carries a byte offset that is turned into a line and column, while
 * a value of the wrong type is reported without a place. The strings are handed out only when the
 * entire text has parsed.
 */
#include "config/editing/string_list_file.h"

#include <fmt/format.h>
#include <glib.h>

#include <nlohmann/json.hpp>

namespace tessarin::config {

namespace {

// Line and column (both from 1, the column in characters) of the byte at
// `offset`, clamped to the text's end.
std::pair<size_t, size_t> line_and_column(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so the column is in characters. In ["é"
    // x the x is at byte 6; of the six bytes before it five start a character, which gives column
    // 6.
    size_t column = 1;
    for (size_t i = line_start; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return {line, column};
}

base::Error fault_at(std::string_view text, std::string_view description, size_t offset) {
    auto [line, column] = line_and_column(text, offset);
    return base::Error(base::ErrorKind::InvalidData,
                       fmt::format("{} at line {} column {}", description, line, column));
}

// The reader's message without its "[json.exception.parse_error.101] parse
// error at line 1, column 2: " opening: the place is given our own way.
std::string parse_error_description(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        const size_t close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    if (what.starts_with("parse error")) {
        const size_t colon = what.find(": ");
        if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    // "; last read: '…'" quotes raw bytes, possibly a cut character, and the
    // place is told anyway.
    const size_t last_read = what.find("; last read: ");
    if (last_read != std::string_view::npos) what = what.substr(0, last_read);
    return std::string(what);
}

// Collects the strings of a top-level array and refuses anything else.
class StringListReader {
public:
    using json = nlohmann::json;

    // A callback that returns false makes sax_parse stop and return false, so the first wrong
    // value ends the read with its message in `error_`.
    bool null() { return value("null"); }
    bool boolean(bool) { return value("boolean"); }
    bool number_integer(json::number_integer_t) { return value("number"); }
    bool number_unsigned(json::number_unsigned_t) { return value("number"); }
    bool number_float(json::number_float_t, const json::string_t&) { return value("number"); }
    bool binary(json::binary_t&) { return value("binary"); }
    bool string(json::string_t& s) {
        if (depth_ != 1) return value("string");
        strings_.push_back(std::move(s));
        return true;
    }
    bool start_object(std::size_t) { return value("object"); }
    // start_object has already refused by then, so the parser does not get as far as a key or an
    // object's end.
    bool key(json::string_t&) { return false; }
    bool end_object() { return false; }
    bool start_array(std::size_t) {
        if (depth_ != 0) return value("array");
        depth_ = 1;
        return true;
    }
    bool end_array() {
        depth_ = 0;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // A number too large for a double, such as 1e999, comes here as an out_of_range exception.
        // It has no `byte`, so `offset_` stays empty and the message gives no place.
        const auto* parse = dynamic_cast<const nlohmann::detail::parse_error*>(&ex);
        error_ = parse_error_description(ex.what());
        // `byte` counts from 1 and names the last character read.
        if (parse) offset_ = parse->byte > 0 ? parse->byte - 1 : 0;
        return false;
    }

    std::vector<std::string> strings_;
    std::string error_;
    std::optional<size_t> offset_;

private:
    bool value(const char* type) {
        // The text 5 gives "invalid type: number, expected an array of strings", and [5] gives
        // "invalid type: number, expected a string".
        error_ = depth_ == 0 ? fmt::format("invalid type: {}, expected an array of strings", type)
                             : fmt::format("invalid type: {}, expected a string", type);
        return false;
    }
    // 0 outside the array and 1 inside it; nested arrays are refused, so it goes no higher.
    int depth_ = 0;
};

}  // namespace

std::string render_string_list(std::span<const std::string> strings) {
    if (strings.empty()) return "[]";
    std::string out = "[\n";
    bool first = true;
    for (const std::string& s : strings) {
        if (!first) out += ",\n";
        first = false;
        out += "  ";
        // The `false` leaves characters outside ASCII unescaped. Without `replace`, dump would
        // throw on bytes that are not UTF-8.
        out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out += "\n]";
    return out;
}

base::Result<std::vector<std::string>> parse_string_list(std::string_view text) {
    const char* end = nullptr;
    // On failure `end` points at the first byte that does not validate, which gives the place to
    // report.
    if (!g_utf8_validate_len(text.data(), text.size(), &end) && end)
        return base::fail(fault_at(text, "the text is not valid UTF-8", size_t(end - text.data())));
    StringListReader reader;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
        if (reader.offset_) return base::fail(fault_at(text, reader.error_, *reader.offset_));
        return base::fail(base::ErrorKind::InvalidData,
                          reader.error_.empty() ? "invalid JSON" : reader.error_);
    }
    return std::move(reader.strings_);
}

}  // namespace tessarin::config
