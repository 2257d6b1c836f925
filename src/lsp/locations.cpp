/*
 * Reduces both JSON forms of a place to a path and a range through one helper. A reply is read
 * element by element, so an unreadable entry drops out without spoiling the others.
 */
#include "lsp/locations.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

// Both the path and the range must read; half a place is no place.
std::optional<LspLocation> located(const json& uri, const json& range) {
    if (!uri.is_string()) return std::nullopt;
    auto path = uri_to_path(uri.get_ref<const std::string&>());
    auto read = read_range(range);
    if (!path || !read) return std::nullopt;
    return LspLocation{std::move(*path), *read};
}

}  // namespace

std::optional<LspLocation> read_location(const json& value) {
    // The presence of "targetUri" alone picks the link form. Such an object never falls back to
    // "uri" and "range", even when its target ranges are missing.
    if (value.is_object() && value.contains("targetUri")) {
        if (value.contains("targetSelectionRange"))
            return located(value["targetUri"], value["targetSelectionRange"]);
        if (value.contains("targetRange")) return located(value["targetUri"], value["targetRange"]);
        return std::nullopt;
    }
    return located(member(value, "uri"), member(value, "range"));
}

std::vector<LspLocation> locations_from_reply(const json& result) {
    std::vector<LspLocation> out;
    if (result.is_object()) {
        if (auto location = read_location(result)) out.push_back(std::move(*location));
    } else if (result.is_array()) {
        for (const json& item : result)
            if (auto location = read_location(item)) out.push_back(std::move(*location));
    }
    return out;
}

}  // namespace tessarin::lsp
