#pragma once
// The signatures of a "textDocument/signatureHelp" reply, and the markup of
// the hint that shows the active one above the cursor.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lsp/protocol.h"

namespace tessarin::lsp {

struct SignatureInformation {
    std::string label;
    // Per parameter: its place in `label` in characters, end exclusive.
    std::vector<std::optional<std::pair<uint32_t, uint32_t>>> parameter_ranges;
    // Per parameter: its documentation; as long as parameter_ranges.
    std::vector<std::optional<std::string>> parameter_docs;
    std::optional<std::string> documentation;
    // Always below the number of parameters.
    std::optional<uint64_t> active_parameter;
    bool operator==(const SignatureInformation&) const = default;
};

// One element of a reply's "signatures": a string "label" is needed. A
// parameter's place comes from its "label", either two offsets in the
// server's encoding or a text found after the label's first "(";
// `reply_active_parameter` stands in for a signature without its own.
std::optional<SignatureInformation> read_signature(const nlohmann::json& value,
                                                   std::optional<uint64_t> reply_active_parameter,
                                                   PositionEncoding encoding);

struct SignatureHelp {
    std::vector<SignatureInformation> signatures;
    // Below the number of signatures.
    size_t active_signature = 0;
    bool operator==(const SignatureHelp&) const = default;
};

// The readable signatures of a reply's result, with "activeSignature"
// (none or not a non-negative integer: 0; past the end: the last); none
// when not one signature reads.
std::optional<SignatureHelp> read_signature_help(const nlohmann::json& result, PositionEncoding encoding);

// The hint's markup: "n/m" before the label when there are several
// signatures, the label in <tt> with the active parameter in <b><u>, and
// on a second line the parameter's documentation or else the signature's
// first paragraph.
std::string signature_markup(const SignatureHelp& help);

}  // namespace tessarin::lsp
