/*
 * Turns a signature help reply into plain structures and renders the active signature as Pango
 * markup. read_signature_help passes each element to read_signature, which has parameter_range
 * place every parameter inside the label. Places are converted from the server's encoding to
 * character counts at this stage, so signature_markup needs no encoding and can cut the label
 * without splitting a character. An element that does not read is dropped, and a parameter that
 * cannot be placed keeps an empty slot, so one bad part does not cost the whole reply.
 */
#include "lsp/signature.h"

#include <glib.h>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "lsp/markup.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

// The byte offset at which each character of the text starts; a malformed
// byte counts as one character, as protocol columns count it.
std::vector<size_t> character_starts(std::string_view text) {
    std::vector<size_t> starts;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        starts.push_back(size_t(p - text.data()));
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        // The two special values mean an invalid byte and a sequence cut short by the end.
        // g_utf8_next_char goes by the lead byte alone and could step past the end on a cut
        // sequence, so those cases advance by one byte.
        p = (c == gunichar(-1) || c == gunichar(-2)) ? p + 1 : g_utf8_next_char(p);
    }
    return starts;
}

// Both forms give a half-open range in characters. With the label "é(int a)" and the text "int a",
// the hit is at byte 3 but character 2, because "é" takes two bytes, so the result is {2, 7}.
std::optional<std::pair<uint32_t, uint32_t>> parameter_range(const json& label, std::string_view signature,
                                                             PositionEncoding encoding) {
    if (label.is_array()) {
        if (label.size() != 2) return std::nullopt;
        const auto start = read_non_negative(label[0]);
        const auto end = read_non_negative(label[1]);
        if (!start || !end) return std::nullopt;
        // Clamping comes before the narrowing cast, otherwise an offset of 2^32 + 1 would wrap
        // round to column 1.
        const uint32_t from =
            protocol_column_to_chars(signature, uint32_t(std::min<uint64_t>(*start, UINT32_MAX)), encoding);
        const uint32_t to =
            protocol_column_to_chars(signature, uint32_t(std::min<uint64_t>(*end, UINT32_MAX)), encoding);
        if (to < from) return std::nullopt;
        return std::pair{from, to};
    }
    if (!label.is_string()) return std::nullopt;
    const std::string& text = label.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    const std::vector<size_t> starts = character_starts(signature);
    const size_t parenthesis = signature.find('(');
    // Starting after the parenthesis keeps a parameter from matching inside the function's own
    // name: in "log(log)" the text "log" gives {4, 7}, not {0, 3}. A label without a parenthesis
    // is searched from its start.
    size_t from = parenthesis == std::string_view::npos ? 0 : parenthesis + 1;
    // Found only at a character's start, so whole characters are compared.
    for (size_t at = signature.find(text, from); at != std::string_view::npos;
         at = signature.find(text, at + 1)) {
        auto index = std::lower_bound(starts.begin(), starts.end(), at);
        if (index == starts.end() || *index != at) continue;
        const size_t first = size_t(index - starts.begin());
        const size_t length = character_starts(text).size();
        return std::pair{uint32_t(first), uint32_t(first + length)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<SignatureInformation> read_signature(const json& value,
                                                   std::optional<uint64_t> reply_active_parameter,
                                                   PositionEncoding encoding) {
    const json& label = member(value, "label");
    if (!label.is_string()) return std::nullopt;
    SignatureInformation signature;
    // The label has to be stored before the loop below, which measures and searches it for every
    // parameter.
    signature.label = label.get<std::string>();
    const json& parameters = member(value, "parameters");
    if (parameters.is_array()) {
        for (const json& parameter : parameters) {
            // An unplaced parameter is pushed as an empty value, so an index into either list
            // still means the same parameter as in the reply.
            signature.parameter_ranges.push_back(
                parameter_range(member(parameter, "label"), signature.label, encoding));
            signature.parameter_docs.push_back(markup_content_text(member(parameter, "documentation")));
        }
    }
    signature.documentation = markup_content_text(member(value, "documentation"));
    std::optional<uint64_t> active = read_non_negative(member(value, "activeParameter"));
    // The reply's value is used only when the signature has no readable one. The range check comes
    // afterwards and does not clamp: with two parameters, an own value of 5 leaves no active
    // parameter, even if the reply says 1.
    if (!active) active = reply_active_parameter;
    if (active && *active < signature.parameter_ranges.size()) signature.active_parameter = active;
    return signature;
}

std::optional<SignatureHelp> read_signature_help(const json& result, PositionEncoding encoding) {
    const json& signatures = member(result, "signatures");
    if (!signatures.is_array()) return std::nullopt;
    const std::optional<uint64_t> active_parameter = read_non_negative(member(result, "activeParameter"));
    SignatureHelp help;
    for (const json& element : signatures)
        if (auto signature = read_signature(element, active_parameter, encoding))
            help.signatures.push_back(std::move(*signature));
    if (help.signatures.empty()) return std::nullopt;
    const uint64_t active = read_non_negative(member(result, "activeSignature")).value_or(0);
    // The list is not empty here, so the subtraction cannot wrap. With three signatures kept, an
    // "activeSignature" of 7 becomes 2.
    help.active_signature = size_t(std::min<uint64_t>(active, help.signatures.size() - 1));
    return help;
}

std::string signature_markup(const SignatureHelp& help) {
    std::string markup;
    if (help.signatures.empty()) return markup;
    // The index is limited again because the structure's fields are public and a caller may have
    // filled them by hand.
    const size_t active = std::min(help.active_signature, help.signatures.size() - 1);
    const SignatureInformation& signature = help.signatures[active];
    if (help.signatures.size() >= 2)
        markup += fmt::format("<span alpha=\"60%\">{}/{}</span>  ", active + 1, help.signatures.size());

    const size_t length = character_starts(signature.label).size();
    std::optional<std::pair<uint32_t, uint32_t>> range;
    if (signature.active_parameter && *signature.active_parameter < signature.parameter_ranges.size())
        range = signature.parameter_ranges[*signature.active_parameter];
    // A range that does not fit the label falls back to the plain label. One that fits splits it
    // into [0, first), [first, second) and [second, length), each escaped on its own so that the
    // tags between them stay markup.
    if (range && range->second <= length && range->first <= range->second) {
        markup +=
            fmt::format("<tt>{}<b><u>{}</u></b>{}</tt>", escape_char_range(signature.label, 0, range->first),
                        escape_char_range(signature.label, range->first, range->second),
                        escape_char_range(signature.label, range->second, length));
    } else {
        markup += fmt::format("<tt>{}</tt>", escape_markup(signature.label));
    }

    std::string documentation;
    // Documentation present for the active parameter wins even when it is an empty string, and the
    // hint then has no second line.
    if (signature.active_parameter && *signature.active_parameter < signature.parameter_docs.size() &&
        signature.parameter_docs[*signature.active_parameter]) {
        documentation = *signature.parameter_docs[*signature.active_parameter];
    } else if (signature.documentation) {
        std::string_view whole = *signature.documentation;
        // Without a blank line find gives npos, and substr then takes the whole text.
        // "Adds.\n\nReturns the sum." is shortened to "Adds.".
        documentation = std::string(base::trim_space(whole.substr(0, whole.find("\n\n"))));
    }
    if (!documentation.empty()) markup += "\n" + escape_markup(documentation);
    return markup;
}

}  // namespace tessarin::lsp
