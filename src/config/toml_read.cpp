#include "config/toml_read.h"

#include <fmt/format.h>

#include "config/toml_write.h"

namespace tessarin::config {

namespace toml_fence {

namespace {
// Thrown through toml++'s parser only, and caught in parse_toml.
struct Broken {};
}  // namespace

void broken() {
    throw Broken{};
}

}  // namespace toml_fence

std::string toml_place(const toml::source_region& region) {
    return fmt::format("line {}, column {}", region.begin.line, region.begin.column);
}

base::Result<toml::table> parse_toml(std::string_view bytes, const std::filesystem::path& path) {
    if (!toml_write::is_valid_utf8(bytes))
        return base::fail(base::ErrorKind::InvalidData, "the text is not valid UTF-8");
    try {
        toml::parse_result parsed = toml::parse(bytes, path.string());
        if (!parsed) {
            const toml::parse_error& err = parsed.error();
            return base::fail(base::ErrorKind::InvalidData,
                              fmt::format("{} ({})", err.description(), toml_place(err.source())));
        }
        return std::move(parsed).table();
    } catch (const toml_fence::Broken&) {
        // The parser stops where its own bookkeeping no longer holds, which
        // only malformed text leads to; it keeps no position to report.
        return base::fail(base::ErrorKind::InvalidData, "malformed TOML that the parser cannot follow");
    }
}

}  // namespace tessarin::config
