/*
 * Turns the Markdown and marked strings of a server's replies into Pango markup for hovers or into
 * plain text, and repairs or shortens markup before it is shown. On the markup path text is made
 * valid, split into lines, freed of link targets, escaped while tags are added, and joined with
 * blank runs collapsed. Hover replies enter at hover_contents_markup, which hands elements to
 * hover_markup and so to markdown_to_markup. Raw text must be escaped exactly once, after its
 * links are reduced. The only shared state is the pair of compiled link patterns.
 */
#include "lsp/markup.h"

#include <glib.h>
#include <pango/pango.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/gobject.h"
#include "base/text.h"
#include "lsp/protocol.h"
#include "text/regex.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

// Backtracking a crafted line may force on the link patterns; a line that
// needs more keeps its text as it is.
constexpr uint32_t LINK_MATCH_LIMIT = 200'000;

// Pango refuses markup with a NUL or invalid UTF-8, so text from a server
// is made valid before it goes into markup.
std::string showable_text(std::string_view text) {
    // This runs first, so the loop can go byte by byte: in valid UTF-8 a zero byte is never part
    // of a longer character.
    std::string valid = base::make_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (char c : valid) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// Lines split at line feeds, a carriage return before one dropped; a line
// feed at the very end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The lines are views into the text, so the caller's string must outlive them. "a\r\n\nb\n"
    // gives "a", "" and "b"; an empty text gives no lines.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool is_ascii_punctuation(char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// A fence with a language after it, such as "```cpp", counts too; the callers drop the whole line.
bool is_fence(std::string_view trimmed) {
    return trimmed.starts_with("```");
}

bool is_rule(std::string_view trimmed) {
    return trimmed == "---" || trimmed == "***" || trimmed == "___";
}

// Lets a blank line through only when the one before it was not blank: "a", "", "", "b" gives
// "a\n\nb". The caller says what blank means, since markup lines and plain lines differ in that.
// Blank lines at either end go in the final trim.
std::string join_collapsed(const std::vector<std::string>& lines, bool (*blank)(std::string_view)) {
    std::string out;
    bool previous_blank = false;
    // Tells the first line from later ones, which an empty `out` cannot do, as the first line may
    // itself be empty.
    bool first = true;
    for (const std::string& line : lines) {
        const bool is_blank = blank(line);
        if (!first && is_blank && previous_blank) continue;
        if (!first) out += '\n';
        out += line;
        previous_blank = is_blank;
        first = false;
    }
    return std::string(base::trim_space(out));
}

// A compiled link pattern with match data of its own; the compiled form is
// made once and only read afterwards.
text::Regex link_regex(bool nested_parentheses) {
    // The hover pattern lets a link target hold inner pairs of parentheses one level deep, so
    // "[f](a(b)c)" matches whole; the plain pattern ends the target at the first ")".
    static const text::Regex HOVER = *text::Regex::compile(
        R"(\[([^\]]*)\]\((?:[^()]|\([^()]*\))*\))", text::RegexOptions{.match_limit = LINK_MATCH_LIMIT});
    static const text::Regex PLAIN = *text::Regex::compile(
        R"(\[([^\]]*)\]\([^)]*\))", text::RegexOptions{.match_limit = LINK_MATCH_LIMIT});
    return nested_parentheses ? HOVER.share() : PLAIN.share();
}

std::string replace_links(text::Regex& regex, std::string_view line) {
    if (line.find('[') == std::string_view::npos) return std::string(line);
    text::ReplaceResult result = text::replace_all(regex, line, "$1", true);
    if (result.limit_hit) return std::string(line);
    return std::move(result.text);
}

}  // namespace

std::string escape_markup(std::string_view text) {
    // With NULs already replaced, the C string that GLib returns ends where the text ends, so
    // building a std::string from it loses nothing.
    const std::string valid = showable_text(text);
    std::unique_ptr<char, base::GFreeDeleter> escaped(
        g_markup_escape_text(valid.data(), gssize(valid.size())));
    return escaped.get();
}

// Walks the text once, counting characters, and notes the byte where `start` is reached. For "aéb"
// with 1 and 2 it notes byte 1, steps over the two bytes of "é" and stops at byte 3.
std::string escape_char_range(std::string_view text, size_t start, size_t end) {
    const char* p = text.data();
    const char* stop = text.data() + text.size();
    const char* from = nullptr;
    size_t index = 0;
    while (p < stop && index < end) {
        if (index == start) from = p;
        // The two error values mean an invalid sequence and one cut off by the end.
        // g_utf8_next_char relies on valid text, so these advance by one byte instead.
        const gunichar c = g_utf8_get_char_validated(p, stop - p);
        p = (c == gunichar(-1) || c == gunichar(-2)) ? p + 1 : g_utf8_next_char(p);
        ++index;
    }
    // `start` was not reached: it lies at or past the text's end, or is not below `end`.
    if (!from) return {};
    return escape_markup(std::string_view(from, size_t(p - from)));
}

// Works on single bytes: those of a multi-byte UTF-8 character are all above 0x7F, so they take
// the default branch and come out in order.
void push_escaped_char(char c, std::string& output) {
    switch (c) {
        case '&': output += "&amp;"; break;
        case '<': output += "&lt;"; break;
        case '>': output += "&gt;"; break;
        default: output += c;
    }
}

// Scans left to right and escapes as it goes: "**a** `x<y`" gives "<b>a</b> <tt>x&lt;y</tt>". A
// single "*" is ordinary text.
std::string inline_markup(std::string_view line) {
    std::string out;
    bool bold = false;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\') {
            // The kept character may be "&" or "<", so it is escaped like the rest. Taking both
            // characters in one step keeps an escaped "*" or backquote from opening bold or code.
            if (i + 1 < line.size() && is_ascii_punctuation(line[i + 1])) {
                push_escaped_char(line[i + 1], out);
                i += 2;
            } else {
                out += '\\';
                ++i;
            }
        } else if (c == '*' && i + 1 < line.size() && line[i + 1] == '*') {
            out += bold ? "</b>" : "<b>";
            bold = !bold;
            i += 2;
        } else if (c == '`') {
            // Inside a code span "**" and backslashes are plain text, which is why the span is
            // copied in one go. Opening and closing <tt> in the same step also keeps the tags
            // nested while bold is open.
            size_t close = line.find('`', i + 1);
            const size_t end = close == std::string_view::npos ? line.size() : close;
            out += "<tt>";
            for (size_t k = i + 1; k < end; ++k) push_escaped_char(line[k], out);
            out += "</tt>";
            i = close == std::string_view::npos ? line.size() : close + 1;
        } else {
            push_escaped_char(c, out);
            ++i;
        }
    }
    // Pango refuses unbalanced tags, so bold left open must be closed here.
    if (bold) out += "</b>";
    return out;
}

std::string markdown_to_markup(std::string_view input) {
    const std::string text = showable_text(input);
    text::Regex links = link_regex(true);
    std::vector<std::string> out;
    bool in_code = false;
    for (std::string_view line : split_lines(text)) {
        const std::string_view trimmed = base::trim_space(line);
        // The fence test comes before the code test so that a closing fence is seen; an unclosed
        // one makes code of everything up to the end. Rules are tested after both, so "---" inside
        // a block stays code.
        if (is_fence(trimmed)) {
            in_code = !in_code;
        } else if (in_code) {
            // Leading spaces stay as indentation. An empty code line becomes "<tt></tt>", which
            // join_collapsed does not see as blank, so blank lines within code are not merged.
            out.push_back("<tt>" + escape_markup(base::trim_space_end(line)) + "</tt>");
        } else if (is_rule(trimmed)) {
            // Rules must be caught before inline_markup, which would turn "***" into a bold "*".
            out.emplace_back();
        } else {
            // Links go before escaping because the pattern matches raw text. The result needs a
            // name because `rest` points into it.
            const std::string linked = replace_links(links, base::trim_space_end(line));
            std::string_view rest = base::trim_space_start(linked);
            if (rest.starts_with('#')) {
                // A line of nothing but "#" makes the search return npos, which min turns into the
                // line's length. "## Use [f](u)" ends as "<b>Use f</b>".
                rest.remove_prefix(std::min(rest.find_first_not_of('#'), rest.size()));
                out.push_back("<b>" + inline_markup(base::trim_space(rest)) + "</b>");
            } else {
                out.push_back(inline_markup(linked));
            }
        }
    }
    return join_collapsed(out, [](std::string_view line) { return line.empty(); });
}

std::string markdown_to_plain_text(std::string_view text) {
    text::Regex links = link_regex(false);
    std::vector<std::string> out;
    for (std::string_view line : split_lines(text)) {
        const std::string_view trimmed = base::trim_space(line);
        if (is_fence(trimmed)) continue;
        if (is_rule(trimmed)) {
            out.emplace_back();
            continue;
        }
        std::string plain;
        // Drops marks byte by byte, while a backslash saves the punctuation after it: "a \* **b**"
        // gives "a * b".
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '*' || c == '`') continue;
            // Only a doubled underscore is a mark; a single one stays, as in "max_size".
            if (c == '_' && i + 1 < line.size() && line[i + 1] == '_') {
                ++i;
                continue;
            }
            if (c == '\\' && i + 1 < line.size() && is_ascii_punctuation(line[i + 1])) {
                plain += line[++i];
                continue;
            }
            plain += c;
        }
        out.push_back(replace_links(links, plain));
    }
    // Lines here keep their surrounding spaces, so one made of spaces alone must count as blank
    // too.
    return join_collapsed(out, [](std::string_view line) { return base::trim_space(line).empty(); });
}

std::optional<std::string> markup_content_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_object()) return std::nullopt;
    const json& text = member(value, "value");
    // member gives null for a missing key, so one type test covers both absent and wrong. get_ref
    // throws on a wrong type and must stay behind such a test.
    if (!text.is_string()) return std::nullopt;
    const json& kind = member(value, "kind");
    if (kind.is_string() && kind.get_ref<const std::string&>() == "markdown")
        return markdown_to_plain_text(text.get_ref<const std::string&>());
    return text.get<std::string>();
}

std::optional<std::string> hover_markup(const json& value) {
    if (value.is_string()) return markdown_to_markup(value.get_ref<const std::string&>());
    if (!value.is_object()) return std::nullopt;
    const json& text = member(value, "value");
    if (!text.is_string()) return std::nullopt;
    const std::string& body = text.get_ref<const std::string&>();
    const json& kind = member(value, "kind");
    // A kind that is not a string is treated like a missing one.
    if (!kind.is_string()) return "<tt>" + escape_markup(base::trim_space(body)) + "</tt>";
    if (kind.get_ref<const std::string&>() == "markdown") return markdown_to_markup(body);
    return escape_markup(base::trim_space(body));
}

std::string hover_contents_markup(const json& result) {
    if (!result.is_object()) return {};
    const json& contents = member(result, "contents");
    std::string text;
    if (contents.is_array()) {
        for (const json& element : contents) {
            auto markup = hover_markup(element);
            // Left out before the separator is added, so an empty element leaves no extra blank
            // lines.
            if (!markup || markup->empty()) continue;
            if (!text.empty()) text += "\n\n";
            text += *markup;
        }
    } else if (auto markup = hover_markup(contents)) {
        text = std::move(*markup);
    }
    return std::string(base::trim_space(text));
}

std::string cut_hover_markup(std::string_view markup) {
    const std::string valid = showable_text(markup);
    // Tags and entities count here: 3998 letters inside <b></b> make 4005 characters and go on to
    // the parse, which finds the words short enough and returns them without "…".
    if (size_t(g_utf8_strlen(valid.data(), gssize(valid.size()))) <= HOVER_TEXT_LIMIT) return valid;
    char* plain = nullptr;
    // Cutting the markup itself could split a tag or an entity, so its plain text is cut instead,
    // at the price of the formatting.
    if (pango_parse_markup(valid.data(), int(valid.size()), 0, nullptr, &plain, nullptr, nullptr)) {
        std::unique_ptr<char, base::GFreeDeleter> owned(plain);
        // Tags alone can make a text long; "…" only where words were cut.
        if (size_t(g_utf8_strlen(plain, -1)) <= HOVER_TEXT_LIMIT) return escape_markup(plain);
        // The text is known to be longer than the limit here, so the offset stays inside it.
        const char* end = g_utf8_offset_to_pointer(plain, HOVER_TEXT_LIMIT);
        return escape_markup(std::string_view(plain, size_t(end - plain))) + "…";
    }
    // Escaping after the cut keeps entities whole, though it can make the result longer than the
    // limit.
    const char* end = g_utf8_offset_to_pointer(valid.data(), HOVER_TEXT_LIMIT);
    return escape_markup(std::string_view(valid.data(), size_t(end - valid.data())));
}

std::string showable_markup(std::string_view markup) {
    const std::string valid = showable_text(markup);
    // Parsed only as a test, so no output is asked for.
    if (pango_parse_markup(valid.data(), int(valid.size()), 0, nullptr, nullptr, nullptr, nullptr))
        return valid;
    return escape_markup(valid);
}

}  // namespace tessarin::lsp
