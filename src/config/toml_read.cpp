/*
 * Parses TOML bytes into a table and words what goes wrong on the way. parse_toml_located tests
 * the encoding, then runs toml++, and turns bad UTF-8, a parse error or a thrown Broken into one
 * TomlFailure. parse_toml calls it and folds the position, where there is one, into a plain error
 * message. The helpers for unknown keys and unusable values work on an already parsed table and
 * describe each find as a PassedOver with its place in the text.
 */
#include "config/toml_read.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <sstream>

#include "base/excerpt.h"
#include "config/toml_write.h"

namespace tessarin::config {

namespace toml_fence {

namespace {
// Thrown through toml++'s parser only, and caught in parse_toml.
struct Broken {};
}  // namespace

// Never returns: the throw unwinds through the parser to the catch in parse_toml_located, so it
// may run only beneath that call.
void broken() {
    throw Broken{};
}

}  // namespace toml_fence

std::string toml_place(const toml::source_region& region) {
    return fmt::format("line {}, column {}", region.begin.line, region.begin.column);
}

std::optional<toml::source_position> first_invalid_utf8(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = bytes.data() + bytes.size();
    const char* stop = end;
    // g_utf8_validate_len stops at a NUL byte too, which is valid UTF-8.
    while (p < end) {
        if (g_utf8_validate_len(p, end - p, &stop)) return std::nullopt;
        if (*stop != '\0') break;
        p = stop + 1;
    }
    // Empty text, or text whose last byte is NUL, ends the loop here without a bad byte.
    if (p >= end) return std::nullopt;
    const std::string_view before = bytes.substr(0, stop - bytes.data());
    const size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const std::string_view line = before.substr(line_start);
    toml::source_position position{};
    position.line = static_cast<toml::source_index>(std::count(before.begin(), before.end(), '\n') + 1);
    // Columns count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are left out, so
    // the two bytes of "é" add one.
    position.column = static_cast<toml::source_index>(
        std::count_if(line.begin(), line.end(),
                      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) +
        1);
    return position;
}

std::string_view toml_type_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a float";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        default: return "nothing";
    }
}

// Only the bare key is looked up in `known`; `prefix` merely goes before it in the report and must
// bring its own separator, so "editor." and "tabs" give "editor.tabs".
void note_unknown_keys(const toml::table& table, const std::vector<std::string_view>& known,
                       std::string_view prefix, PassedOverList* out) {
    if (!out) return;
    for (const auto& [key, node] : table) {
        if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
        out->push_back(PassedOver{fmt::format("{}{}", prefix, key.str()), {}, {}, toml_place(key.source())});
    }
}

PassedOver unusable_value(std::string key, const toml::node& node, std::string why) {
    std::string written;
    if (const auto* text = node.as_string()) {
        written = toml_write::quote(text->get());
    } else {
        // The stream operator needs the concrete node type, hence the visit. Strings went through
        // quote above, which keeps control characters and line feeds escaped in the report.
        std::ostringstream out;
        node.visit([&](const auto& value) { out << value; });
        written = out.str();
    }
    return PassedOver{std::move(key), std::move(written), std::move(why), toml_place(node.source())};
}

tl::expected<toml::table, TomlFailure> parse_toml_located(std::string_view bytes,
                                                          const std::filesystem::path& path) {
    if (auto bad = first_invalid_utf8(bytes))
        return tl::unexpected(TomlFailure{"the text is not valid UTF-8", bad});
    try {
        toml::parse_result parsed = toml::parse(bytes, path.string());
        if (!parsed) {
            const toml::parse_error& err = parsed.error();
            // The parser's words may quote the text (a key defined twice).
            return tl::unexpected(
                TomlFailure{base::excerpt(err.description(), base::MESSAGE_LINE_CHARS), err.source().begin});
        }
        return std::move(parsed).table();
    } catch (const toml_fence::Broken&) {
        // The parser stops where its own bookkeeping no longer holds, which
        // only malformed text leads to; it keeps no position to report.
        return tl::unexpected(TomlFailure{"malformed TOML that the parser cannot follow", {}});
    }
}

base::Result<toml::table> parse_toml(std::string_view bytes, const std::filesystem::path& path) {
    auto table = parse_toml_located(bytes, path);
    if (table) return std::move(*table);
    // The position is empty when the parser was left through Broken, and the message then stands
    // without a place.
    const TomlFailure& failure = table.error();
    if (!failure.position) return base::fail(base::ErrorKind::InvalidData, failure.description);
    return base::fail(base::ErrorKind::InvalidData,
                      fmt::format("{} (line {}, column {})", failure.description, failure.position->line,
                                  failure.position->column));
}

}  // namespace tessarin::config
