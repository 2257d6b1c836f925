#pragma once
// Markdown links: proposing the parts of a link from a selection, and
// deciding what a link target found in a document or sent by a server means.
// `resolve_link_target` is the one gate such targets pass before anything is
// opened.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::editor {

// Backslashes before "[" and "]" when the brackets of `text` do not balance
// (brackets already escaped stay as they are); balanced text is unchanged.
std::string escape_link_text(std::string_view text);

// A link proposed from a selection.
struct LinkParts {
    // The selection before the link's start, with the white space that opens the rest.
    std::string lead;
    // The link text; empty when the rest is itself an address.
    std::string text;
    // The address; empty when none was recognised.
    std::string target;
    // The white space that closes the selection.
    std::string tail;

    bool operator==(const LinkParts&) const = default;
};

// The parts of a link made from `selected`, whose link starts at byte
// `start` (list and quote markers before it stay outside). A web address,
// "www." name or e-mail address becomes the target; other text without
// white space, or any text with it, becomes the link text.
LinkParts guess_link_target(std::string_view selected, size_t start);

// The URI scheme of `text` (without its colon), as RFC 3986 writes one:
// an ASCII letter, then letters, digits, "+", "-" or "."; none otherwise. A
// drive letter ("C:") counts as a scheme.
std::optional<std::string_view> uri_scheme(std::string_view text);

// True for text without a scheme, or whose scheme is http, https or mailto
// (in any case).
bool link_scheme_allowed(std::string_view text);

// What a link target means.
struct LinkTarget {
    enum class Kind {
        Uri,      // a web or mail address, handed to the desktop as it is
        File,     // a local file to open in a tab
        Nothing,  // an anchor inside the document, or nothing at all
        Refused,  // not followed
    };
    Kind kind = Kind::Nothing;
    // The address (Uri), the path (File), or a noun phrase naming what is
    // refused, for the caller's own sentence (Refused).
    std::string text;

    bool operator==(const LinkTarget&) const = default;
};

// Resolves a link target written in the document at `document` (none while
// it is unsaved): web and mail addresses, "file:" URIs of this machine,
// absolute paths and paths relative to the document's folder (cut at "?" or
// "#" and percent-decoded). Control characters, before or after decoding,
// other schemes, and spaces in web addresses are refused.
LinkTarget resolve_link_target(std::string_view target, const std::optional<std::filesystem::path>& document);

}  // namespace tessarin::editor
