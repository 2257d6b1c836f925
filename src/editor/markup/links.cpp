/*
 * Works out the parts of a Markdown link from selected text, and what a link's target refers to.
 * guess_link_target sorts a selection into link text or target, and escape_link_text prepares text
 * to stand between square brackets. resolve_link_target turns a target into a web or mail address,
 * a file path, nothing or a refusal with its reason, using uri_scheme to tell addresses from
 * paths. The functions work on strings alone: they keep no state and do not look whether a file
 * exists.
 */
#include "editor/markup/links.h"

#include <glib.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "base/gobject.h"
#include "base/text.h"

namespace tessarin::editor {

namespace {

using Kind = LinkTarget::Kind;

constexpr const char* CONTROL_CHARACTERS = "an address with control characters";

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_char(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Changes ASCII letters only and leaves other bytes alone, so offsets in the result match those in
// the text.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether the text holds a character below U+0020 or from U+007F to U+009F
// (C1 controls are the UTF-8 pairs C2 80 to C2 9F).
bool has_control_characters(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // Bytes from 80 to 9F also occur inside ordinary characters, such as "É" (C3 89), so they
        // count as controls only right after C2.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// Whether the UTF-8 text holds a Unicode white-space character.
bool has_white_space(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const gunichar c = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
        // GLib returns these two values for invalid and for incomplete sequences. Stepping one
        // byte past them lets the search go on with the next readable character.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++i;
            continue;
        }
        // Covers more than ASCII, for instance the no-break space and the ideographic space.
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) return true;
        i += static_cast<size_t>(g_utf8_skip[static_cast<unsigned char>(text[i])]);
    }
    return false;
}

// A rough test: something before a single "@", and after it a domain with a dot that is neither
// its first character nor the last of the text.
bool is_email_address(std::string_view text) {
    const size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view domain = text.substr(at + 1);
    return domain.find('.') != std::string_view::npos && !domain.starts_with('.') &&
           domain.find('@') == std::string_view::npos && !text.ends_with('.');
}

LinkTarget refused(std::string text) {
    return {Kind::Refused, std::move(text)};
}

// Takes a path whose percent escapes are already decoded. An absolute one needs no document; a
// relative one is joined to the document's folder, with any ".." left in it.
LinkTarget file_target(std::string_view decoded, const std::optional<std::filesystem::path>& document) {
    if (has_control_characters(decoded)) return refused(CONTROL_CHARACTERS);
    const std::filesystem::path path{std::string(decoded)};
    if (decoded.starts_with('/')) return {Kind::File, path.string()};
    if (!document || !document->has_parent_path())
        return refused("a file named relative to a document not yet saved");
    return {Kind::File, (document->parent_path() / path).string()};
}

}  // namespace

std::string escape_link_text(std::string_view text) {
    // The first pass only checks whether the brackets pair up, skipping escaped characters.
    // Balanced text such as "a [b] c" is returned without added backslashes.
    int depth = 0;
    bool balanced = true;
    for (size_t i = 0; i < text.size() && balanced; ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '[') {
            ++depth;
        } else if (text[i] == ']') {
            if (depth == 0) balanced = false;
            --depth;
        }
    }
    if (balanced && depth == 0) return std::string(text);

    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An existing escape is copied as a pair, so its bracket does not get a second backslash.
        // Every other bracket gets one: "a]b[" becomes "a\]b\[".
        if (c == '\\') {
            out += c;
            if (i + 1 < text.size()) out += text[++i];
            continue;
        }
        if (c == '[' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

// Splits the selection so that lead, then text or target, then tail give it back in order, apart
// from a prefix added to the target. "  hello " from 0 gives two spaces, the text "hello" and one
// space. An entirely blank rest goes into lead.
LinkParts guess_link_target(std::string_view selected, size_t start) {
    start = std::min(start, selected.size());
    LinkParts parts;
    parts.lead = std::string(selected.substr(0, start));
    const std::string_view rest = selected.substr(start);
    const std::string_view trimmed = base::trim_space(rest);
    if (trimmed.empty()) {
        parts.lead = std::string(selected);
        return parts;
    }
    parts.lead += rest.substr(0, static_cast<size_t>(trimmed.data() - rest.data()));
    parts.tail = std::string(rest.substr(static_cast<size_t>(trimmed.data() - rest.data()) + trimmed.size()));
    if (has_white_space(trimmed)) {
        parts.text = std::string(trimmed);
        return parts;
    }
    const std::string lower = ascii_lower(trimmed);
    const bool web_or_mail =
        lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
    if (web_or_mail && trimmed.size() >= 9) {
        parts.target = std::string(trimmed);
    } else if (lower.starts_with("www.") && lower.find('.', 4) != std::string::npos) {
        parts.target = "https://" + std::string(trimmed);
    } else if (is_email_address(trimmed)) {
        parts.target = "mailto:" + std::string(trimmed);
    } else {
        parts.text = std::string(trimmed);
    }
    return parts;
}

// The result points into the caller's text. "12:30" has no scheme because it starts with a digit,
// nor has "a/b:c", since a slash cannot be part of one.
std::optional<std::string_view> uri_scheme(std::string_view text) {
    text = base::trim_space_start(text);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    if (!is_ascii_letter(scheme.front())) return std::nullopt;
    if (!std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) return std::nullopt;
    return scheme;
}

// Text without a scheme, such as a relative path or "#top", is allowed. "file" is not, although
// resolve_link_target accepts it.
bool link_scheme_allowed(std::string_view text) {
    const auto scheme = uri_scheme(text);
    if (!scheme) return true;
    const std::string lower = ascii_lower(*scheme);
    return lower == "http" || lower == "https" || lower == "mailto";
}

LinkTarget resolve_link_target(std::string_view target,
                               const std::optional<std::filesystem::path>& document) {
    const std::string_view trimmed = base::trim_space(target);
    if (has_control_characters(trimmed)) return refused(CONTROL_CHARACTERS);
    if (trimmed.starts_with('#')) return {Kind::Nothing, ""};

    if (const auto scheme = uri_scheme(trimmed)) {
        const std::string lower = ascii_lower(*scheme);
        if (lower == "http" || lower == "https" || lower == "mailto") {
            // Only addresses are refused for white space; a file path may contain it.
            if (has_white_space(trimmed)) return refused("an address with spaces");
            return {Kind::Uri, std::string(trimmed)};
        }
        if (lower == "file") {
            const std::string uri(trimmed);
            char* host = nullptr;
            char* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
            const std::string host_name = base::take_string(host);
            if (!path) return refused(uri);
            const std::string local = base::take_string(path);
            // The same path on another machine is not this file.
            if (!host_name.empty() && host_name != "localhost") return refused(uri);
            // "%0A" decodes to a line feed.
            if (has_control_characters(local)) return refused(CONTROL_CHARACTERS);
            return {Kind::File, local};
        }
        // Any other word before a colon ends here, so a relative name like "notes:a.md" is refused
        // as "notes:" and not looked up as a file.
        return refused(lower + ":");
    }

    // Cut before decoding, so that an escaped "#" stays in the name: "a%23b.md#top" becomes
    // "a%23b.md" and then "a#b.md".
    const std::string_view path = trimmed.substr(0, trimmed.find_first_of("?#"));
    const std::string raw(path);
    char* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
    // GLib returns null for a malformed escape. A name such as "100%.txt" is then used as written.
    const std::string local = decoded ? base::take_string(decoded) : raw;
    // A target with only a query, such as "?q", has no path left and leads nowhere.
    if (local.empty()) return {Kind::Nothing, ""};
    return file_target(local, document);
}

}  // namespace tessarin::editor
