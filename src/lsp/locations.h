#pragma once
// Places a server names in files: the Location and LocationLink forms of
// definition and references answers, read into one record.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <vector>

#include "lsp/protocol.h"

namespace tessarin::lsp {

struct LspLocation {
    std::filesystem::path path;
    LspRange range;
    bool operator==(const LspLocation&) const = default;
};

// A Location ({"uri", "range"}) or a LocationLink ({"targetUri",
// "targetSelectionRange" or else "targetRange"}); a present but unreadable
// selection range gives nothing rather than the wider range. URIs that name
// no local file give nothing.
std::optional<LspLocation> read_location(const nlohmann::json& value);

// One location object, or an array of them (unreadable ones left out, the
// order kept); anything else gives none.
std::vector<LspLocation> locations_from_reply(const nlohmann::json& result);

}  // namespace tessarin::lsp
