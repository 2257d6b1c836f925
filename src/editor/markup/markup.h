#pragma once
// Markdown and HTML turned into what the preview shows and the clipboard
// carries: Pango markup drawn with attributes and box-drawing characters,
// readable text from HTML, the HTML of a Markdown text; and the scans the
// Markup commands need (the links of a Markdown text, the tag left open
// before the cursor). Pure code: no widgets, safe on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessarin::editor {

// "&" → "&amp;", "<" → "&lt;", ">" → "&gt;"; quotes stay.
std::string markup_escape(std::string_view text);

// One line-start entry of the writer's prefix stack.
struct QuoteLevel {};
struct ListItem {
    size_t marker_width = 0;
};
using PrefixEntry = std::variant<QuoteLevel, ListItem>;

// The state of one Markdown conversion and the output operations its events
// use. Every fragment of document text goes through write_text or
// markup_escape; the fixed fragments are the writer's own tags.
class PreviewWriter {
public:
    struct PendingMarker {
        std::string text;
        size_t index = 0;
    };

    std::string markup_out;
    std::vector<PrefixEntry> prefix_stack;
    std::vector<std::optional<size_t>> list_stack;
    std::optional<PendingMarker> pending_marker;
    bool at_line_start = true;
    bool pending_blank = false;
    bool in_code_block = false;
    bool in_table_head = false;
    bool first_cell = false;

    // The bars and list indentation of the next line; only the first
    // eight levels are drawn.
    std::string line_prefix(bool consume_marker);
    void push_markup(std::string_view fragment);
    void end_line();
    void close_line();
    void start_block();
    void end_block();
    void write_text(std::string_view text);
};

// The whole preview of a Markdown text, trailing white space removed.
std::string markdown_to_pango(std::string_view markdown);

// The same markup cut into one piece per top-level block, each piece well
// nested on its own, so that a refresh can replace only the blocks that
// changed. Joined, the pieces are markdown_to_pango's result.
std::vector<std::string> markdown_to_pango_pieces(std::string_view markdown);

// Readable text of HTML or XML: block ends become line breaks, other tags
// go, a few entities are decoded ("&amp;" last, so "&amp;lt;" reads
// "&lt;"), at most two line breaks in a row, trimmed. Not escaped.
std::string html_to_text(std::string_view html);

// The HTML of a Markdown text: the parser's standard rendering with the
// preview's extensions, in its safe mode (raw HTML left out, script and
// file addresses emptied).
std::string markdown_to_html(std::string_view markdown);

// "<p>…</p>\n" of one plain-text paragraph, its line breaks kept as <br>.
std::string paragraph_to_html(std::string_view text);

// Plain text as HTML paragraphs: split at blank lines ("\r\n" read as
// "\n"), blank pieces left out.
std::string paragraphs_to_html(std::string_view text);

// One link of a Markdown text, as byte offsets into it.
struct MarkdownLink {
    size_t source_start = 0;
    size_t source_end = 0;
    // What stands inside the link; empty at source_start when nothing does.
    size_t text_start = 0;
    size_t text_end = 0;
    std::string destination;

    bool operator==(const MarkdownLink&) const = default;
};

// The links of a Markdown text in document order (images are not links).
// Every range lies inside the text on UTF-8 character boundaries.
std::vector<MarkdownLink> find_markdown_links(std::string_view markdown);

// The lower-cased name of the innermost element left open in `text` (the
// text before the cursor); none when every element is closed. Void
// elements and self-closing tags open nothing; a closing tag without an
// opener is ignored.
std::optional<std::string> innermost_open_tag(std::string_view text);

}  // namespace tessarin::editor
