/*
 * Turns Markdown into Pango markup or HTML through the cmark-gfm parser, and scans the source by
 * hand where the parse tree does not say enough. For the preview, `convert` walks the tree and
 * drives a `PreviewWriter`, whose prefix stack, pending marker and pending blank line decide what
 * opens the next line; `markdown_to_pango_pieces` then cuts the result at the top-level blocks.
 * Text given to `push_markup` must already be escaped, while `write_text` escapes its own.
 * `find_markdown_links` walks the same kind of tree but measures links in the source with
 * `scan_link`. The other functions turn HTML into text, text into HTML paragraphs, and find the
 * innermost unclosed tag, all without the parser.
 */
#include "editor/markup/markup.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "editor/editing/transforms.h"

namespace tessarin::editor {

namespace {

// Code in the monospace font. Pango breaks a line inside a word that does
// not fit and marks the break with a hyphen, which in code reads as a minus:
// code wraps without one.
std::string code_markup(std::string_view escaped) {
    // The argument is pasted in as it stands, so it must have gone through `markup_escape` first.
    return fmt::format("<tt><span insert_hyphens=\"false\">{}</span></tt>", escaped);
}

// The library's extension registry is global and not guarded; the first
// conversion on any thread fills it exactly once.
std::once_flag EXTENSIONS_REGISTERED;

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};
using ParserPtr = std::unique_ptr<cmark_parser, ParserDeleter>;
using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;
using IterPtr = std::unique_ptr<cmark_iter, IterDeleter>;

// Members are destroyed in reverse order, so the tree goes before the parser. The parser is kept
// after parsing because `markdown_to_html` still asks it for the attached extensions.
struct Parsed {
    ParserPtr parser;
    NodePtr document;
};

// Tables, footnotes, strikethrough and task lists, nothing more.
Parsed parse_markdown(std::string_view text, int options) {
    std::call_once(EXTENSIONS_REGISTERED, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // Footnotes are switched on here, whatever the caller passes, so the preview, the HTML and the
    // link search read the same syntax.
    ParserPtr parser(cmark_parser_new(options | CMARK_OPT_FOOTNOTES));
    // Extensions must be attached before the text is fed, since blocks are recognised during
    // feeding. One that the registry does not know is skipped, and its syntax then stays ordinary
    // text.
    for (const char* name : {"table", "strikethrough", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    cmark_parser_feed(parser.get(), text.data(), text.size());
    NodePtr document(cmark_parser_finish(parser.get()));
    return Parsed{std::move(parser), std::move(document)};
}

// Node types added by extensions get their numbers at run time and cannot be case labels, so
// `convert` tells them apart by this name.
std::string_view type_name(cmark_node* node) {
    const char* name = cmark_node_get_type_string(node);
    return name ? name : "";
}

// A node without a literal gives an empty view; building a string_view from a null pointer is
// undefined.
std::string_view literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? text : "";
}

// Byte offsets of the starts of the lines as the parser counts them: a
// line ends at "\n", "\r\n" or a lone "\r".
std::vector<size_t> line_starts(std::string_view text) {
    // The first line starts at 0 even in empty text. "a\r\nb" gives 0 and 3: at "\r" the index
    // steps on to the "\n", so the pair counts as one line end. Text that closes with a line end
    // gets a last start equal to its size.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
    }
    return starts;
}

// The byte offset of a (line, column) position, both from 1; none outside the text.
std::optional<size_t> offset_of(const std::vector<size_t>& starts, std::string_view text, int line,
                                int column) {
    if (line < 1 || column < 1 || static_cast<size_t>(line) > starts.size()) return std::nullopt;
    const size_t offset = starts[line - 1] + static_cast<size_t>(column - 1);
    if (offset >= text.size()) return std::nullopt;
    return offset;
}

// The footnote label written between "[^" and "]" at `offset`.
std::optional<std::string> label_at(std::string_view text, size_t offset) {
    // `offset` must not exceed the text's size, or substr throws; `offset_of` guarantees that. In
    // "[^ab]" the bracket closes at 4 and the label is the two bytes from 2. An empty label gives
    // none.
    if (text.substr(offset, 2) != "[^") return std::nullopt;
    const size_t close = text.find(']', offset + 2);
    if (close == std::string_view::npos || close == offset + 2) return std::nullopt;
    return std::string(text.substr(offset + 2, close - offset - 2));
}

// The label of a footnote definition, from the source line where it starts:
// the parser keeps it to itself.
std::optional<std::string> definition_label(std::string_view text, const std::vector<size_t>& starts,
                                            cmark_node* node) {
    const int line = cmark_node_get_start_line(node);
    if (line < 1 || static_cast<size_t>(line) > starts.size()) return std::nullopt;
    const size_t begin = starts[line - 1];
    // The label is looked for to the left of the definition's start column, so the searched head
    // ends there, clamped to the text.
    const size_t end =
        std::min(text.size(), begin + static_cast<size_t>(std::max(0, cmark_node_get_start_column(node))));
    const std::string_view head = text.substr(begin, end - begin);
    // The last "[^" in the head wins, so quote or list markers before it do not matter. For the
    // head "[^note]: ", `open` is 0, `close` is 6 and the label is the 4 bytes from 2.
    const size_t open = head.rfind("[^");
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = head.find("]:", open);
    if (close == std::string_view::npos || close == open + 2) return std::nullopt;
    return std::string(head.substr(open + 2, close - open - 2));
}

// Looks two levels up, from paragraph to item to list. `convert` uses it to keep such paragraphs
// from opening blocks of their own, which would part the text from its marker's line spacing.
bool in_tight_list(cmark_node* paragraph) {
    cmark_node* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list);
}

const char* heading_size(int level) {
    switch (level) {
        case 1: return "xx-large";
        case 2: return "x-large";
        case 3: return "large";
        case 4: return "medium";
        default: return "small";
    }
}

// Counts code points by leaving out UTF-8 continuation bytes (10xxxxxx). The bullet marker "  • "
// is 6 bytes but 4 characters, and the indent under it must be 4 spaces.
size_t char_count(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// Feeds the parser's events to a writer, noting where each top-level block
// begins in the markup.
struct Conversion {
    PreviewWriter writer;
    // Byte offsets into `writer.markup_out`, in rising order because the markup only grows.
    std::vector<size_t> cuts;
};

Conversion convert(std::string_view markdown) {
    // The parser passes bytes that are not UTF-8 through, and the markup
    // must be UTF-8 to parse at all.
    const std::string cleaned = strip_leading_invisibles(base::make_valid_utf8(markdown), true).text;
    Parsed parsed = parse_markdown(cleaned, CMARK_OPT_DEFAULT);
    // Node positions refer to the cleaned text that was parsed, so line starts are counted in it
    // and not in `markdown`.
    const std::vector<size_t> starts = line_starts(cleaned);
    Conversion conversion;
    PreviewWriter& w = conversion.writer;
    size_t footnote_count = 0;
    IterPtr iter(cmark_iter_new(parsed.document.get()));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const bool enter = event == CMARK_EVENT_ENTER;
        if (node == parsed.document.get()) continue;
        // The cut is taken before the block writes anything, so the blank line that separates two
        // blocks belongs to the later one. Tags opened inside a top-level block are closed by its
        // exit event, so no cut falls between an opening tag and its partner.
        if (enter && cmark_node_parent(node) == parsed.document.get())
            conversion.cuts.push_back(w.markup_out.size());
        const cmark_node_type type = cmark_node_get_type(node);
        // Leaves come once; a footnote reference also ends, and counts once.
        const bool leaf = type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_FOOTNOTE_REFERENCE ||
                          type == CMARK_NODE_THEMATIC_BREAK || type == CMARK_NODE_TEXT ||
                          type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE ||
                          type == CMARK_NODE_CODE || type == CMARK_NODE_SOFTBREAK ||
                          type == CMARK_NODE_LINEBREAK;
        if (leaf && !enter) continue;
        switch (type) {
            case CMARK_NODE_PARAGRAPH:
                // In a tight list the text follows the marker directly, and leaving the item
                // closes the line. Both events are skipped, so no blank line is asked for between
                // items.
                if (in_tight_list(node)) break;
                enter ? w.start_block() : w.end_block();
                break;
            case CMARK_NODE_HEADING:
                if (enter) {
                    // The block starts before the span opens and ends after it closes, which keeps
                    // the line breaks around a heading outside its large font.
                    w.start_block();
                    w.push_markup(fmt::format("<span size=\"{}\" weight=\"bold\">",
                                              heading_size(cmark_node_get_heading_level(node))));
                } else {
                    w.push_markup("</span>");
                    w.end_block();
                }
                break;
            case CMARK_NODE_BLOCK_QUOTE:
                if (enter) {
                    w.start_block();
                    // The level is added after `start_block`, so the blank line above the quote
                    // carries the outer prefix alone. The italic tag goes straight into the
                    // output, not through `push_markup`, and so stands before the "│ " of the
                    // first line without using up the line start.
                    w.prefix_stack.push_back(QuoteLevel{});
                    w.markup_out += "<i>";
                } else {
                    // The line is closed before the tag, so the italics cover whole lines, bars
                    // included. The level is popped afterwards, because closing the line may still
                    // need it.
                    w.close_line();
                    w.markup_out += "</i>";
                    if (!w.prefix_stack.empty()) w.prefix_stack.pop_back();
                    w.pending_blank = true;
                }
                break;
            case CMARK_NODE_CODE_BLOCK:
                w.start_block();
                // While the flag is set, `write_text` wraps each non-empty line in its own code
                // markup, so the tags do not span line breaks or enclose the prefixes.
                w.in_code_block = true;
                w.write_text(literal(node));
                w.in_code_block = false;
                w.end_block();
                break;
            case CMARK_NODE_LIST:
                if (enter) {
                    w.start_block();
                    // An ordered list stores the number of its next item, a bullet list stores
                    // nothing. The stack keeps the outer list's count while a nested one runs.
                    if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST)
                        w.list_stack.push_back(
                            static_cast<size_t>(std::max(0, cmark_node_get_list_start(node))));
                    else
                        w.list_stack.push_back(std::nullopt);
                } else {
                    w.close_line();
                    if (!w.list_stack.empty()) w.list_stack.pop_back();
                    w.pending_blank = true;
                }
                break;
            case CMARK_NODE_ITEM:
                if (enter) {
                    w.close_line();
                    std::string marker = "  • ";
                    if (!w.list_stack.empty() && w.list_stack.back()) {
                        // A reference into the stack, so the increment is kept for the next item:
                        // a list that starts at 3 writes "  3. ", then "  4. ".
                        size_t& number = *w.list_stack.back();
                        marker = fmt::format("  {}. ", number);
                        ++number;
                    }
                    // The width is measured per item, so "  9. " indents its later lines by 5 and
                    // "  10. " by 6. It must be taken before the marker string is moved away
                    // below.
                    w.prefix_stack.push_back(ListItem{char_count(marker)});
                    // The marker is not written yet; `line_prefix` puts it on the item's first
                    // line, at the level pushed just above.
                    w.pending_marker =
                        PreviewWriter::PendingMarker{std::move(marker), w.prefix_stack.size() - 1};
                    // Clears the request left by the previous item's paragraph or nested list, so
                    // items follow each other without a blank line, in loose lists too.
                    w.pending_blank = false;
                    if (type_name(node) == "tasklist")
                        w.push_markup(cmark_gfm_extensions_get_tasklist_item_checked(node) ? "☑ " : "☐ ");
                } else {
                    w.close_line();
                    if (!w.prefix_stack.empty()) w.prefix_stack.pop_back();
                    w.pending_marker.reset();
                }
                break;
            case CMARK_NODE_FOOTNOTE_DEFINITION:
                if (enter) {
                    ++footnote_count;
                    // When the source shows no label, the definition's place in the tree, counted
                    // from 1, stands in for it.
                    const std::string label =
                        definition_label(cleaned, starts, node).value_or(std::to_string(footnote_count));
                    w.start_block();
                    w.push_markup(fmt::format("<small>[{}]: ", markup_escape(label)));
                } else {
                    w.push_markup("</small>");
                    w.end_block();
                }
                break;
            case CMARK_NODE_FOOTNOTE_REFERENCE: {
                std::optional<std::string> label;
                // The reference's position leads to the label as it was written. When no "[^"
                // stands there, the node's own literal is shown instead.
                if (auto at = offset_of(starts, cleaned, cmark_node_get_start_line(node),
                                        cmark_node_get_start_column(node)))
                    label = label_at(cleaned, *at);
                w.push_markup(fmt::format("<sup>[{}]</sup>",
                                          markup_escape(label.value_or(std::string(literal(node))))));
                break;
            }
            case CMARK_NODE_THEMATIC_BREAK:
                w.start_block();
                w.push_markup("────────");
                w.end_block();
                break;
            case CMARK_NODE_EMPH: w.push_markup(enter ? "<i>" : "</i>"); break;
            case CMARK_NODE_STRONG: w.push_markup(enter ? "<b>" : "</b>"); break;
            case CMARK_NODE_LINK:
                if (enter) {
                    // `markup_escape` leaves double quotes alone, but one would end the attribute
                    // here. They are replaced after the escaping, as the other order would turn
                    // "&quot;" into "&amp;quot;". The address a"b&c becomes a&quot;b&amp;c.
                    std::string target =
                        markup_escape(cmark_node_get_url(node) ? cmark_node_get_url(node) : "");
                    std::string quoted;
                    for (char c : target) quoted += c == '"' ? std::string("&quot;") : std::string(1, c);
                    w.push_markup(fmt::format("<a href=\"{0}\" title=\"{0}\">", quoted));
                } else {
                    w.push_markup("</a>");
                }
                break;
            case CMARK_NODE_IMAGE: w.push_markup(enter ? "<i>[" : "]</i>"); break;
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_BLOCK:
            // Raw HTML appears in the preview as its own source. `write_text` escapes it and gives
            // every non-empty line the current prefix, which a literal with line breaks needs.
            case CMARK_NODE_HTML_INLINE: w.write_text(literal(node)); break;
            case CMARK_NODE_CODE: w.push_markup(code_markup(markup_escape(literal(node)))); break;
            // A line break in the source joins the lines with a space, so the paragraph wraps to
            // the width of the view; a hard break ends the line.
            case CMARK_NODE_SOFTBREAK: w.push_markup(" "); break;
            case CMARK_NODE_LINEBREAK: w.end_line(); break;
            default: {
                const std::string_view name = type_name(node);
                if (name == "table") {
                    enter ? w.start_block() : w.end_block();
                } else if (name == "table_header") {
                    // Runs on both events: entering ends the line before the header, leaving ends
                    // the header row itself. The flag covers the cells in between, which are set
                    // in bold.
                    w.close_line();
                    w.in_table_head = enter;
                    w.first_cell = enter;
                } else if (name == "table_row") {
                    w.close_line();
                    if (enter) w.first_cell = true;
                } else if (name == "table_cell") {
                    if (enter) {
                        // The separator is written before the bold tag opens, so it keeps the
                        // normal weight, and the first cell of a row gets none.
                        if (!w.first_cell) w.push_markup(" │ ");
                        w.first_cell = false;
                        if (w.in_table_head) w.push_markup("<b>");
                    } else if (w.in_table_head) {
                        w.push_markup("</b>");
                    }
                } else if (name == "strikethrough") {
                    w.push_markup(enter ? "<s>" : "</s>");
                }
                break;
            }
        }
    }
    return conversion;
}

// Unlike isspace, this ignores the locale and accepts bytes above 127, which are negative where
// char is signed.
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Folds ASCII letters alone. The sizes are compared first because std::equal would otherwise read
// past the end of a shorter `b`.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return g_ascii_tolower(x) == g_ascii_tolower(y);
           });
}

// The length of a line-break or block-end tag at `at` ("<br>", "</p >",
// "<BR/>"), 0 when none stands there.
size_t block_end_tag(std::string_view html, size_t at) {
    // A name also matches as the start of a longer one, but then the check for ">" fails:
    // "<broad>" gives 0. So does "<br class=x>", since attributes are not accepted. For "</p >"
    // the name ends at 3, the space is skipped, ">" stands at 4 and the length is 5.
    static constexpr std::array<std::string_view, 12> NAMES = {
        "br", "/p", "/div", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/li", "/tr", "/blockquote"};
    size_t i = at + 1;
    while (i < html.size() && is_ascii_space(html[i])) ++i;
    for (std::string_view name : NAMES) {
        if (!iequals(html.substr(i, name.size()), name)) continue;
        size_t j = i + name.size();
        while (j < html.size() && is_ascii_space(html[j])) ++j;
        if (j < html.size() && html[j] == '/') ++j;
        if (j < html.size() && html[j] == '>') return j + 1 - at;
    }
    return 0;
}

// Works in one pass and does not search the inserted text again. `from` must not be empty, or the
// search would not advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    // After a match `start` is at least the length of `from`, so 0 means nothing was found and the
    // text stays untouched.
    if (start == 0) return;
    out.append(text, start);
    text = std::move(out);
}

}  // namespace

// Escapes what element text needs. Double quotes pass unchanged, so code that writes attributes
// must replace them itself.
std::string markup_escape(std::string_view text) {
    // The parser can hand back a literal that is not UTF-8 even from valid
    // input (a NUL it replaced, cut short inside a footnote label), and the
    // markup reader refuses the whole preview for one bad byte.
    std::string valid;
    if (!g_utf8_validate_len(text.data(), gssize(text.size()), nullptr)) {
        valid = base::make_valid_utf8(text);
        // The view now points into `valid`, which is declared outside the block so that it lives
        // until the loop is done.
        text = valid;
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Builds the left edge of a line from the open quotes and list items. Inside a quote, an item with
// marker "  • " gives "│   • " on its first line and "│ " plus 4 spaces on later ones. With
// `consume_marker` false the marker is left waiting and spaces take its place.
std::string PreviewWriter::line_prefix(bool consume_marker) {
    std::string prefix;
    // Deeper levels add no further indent. A marker beyond the eighth level is not shown but is
    // still used up below, so it does not linger.
    const size_t shown = std::min<size_t>(prefix_stack.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
        if (std::holds_alternative<QuoteLevel>(prefix_stack[i])) {
            prefix += "│ ";
        } else if (consume_marker && pending_marker && pending_marker->index == i) {
            prefix += pending_marker->text;
        } else {
            prefix.append(std::get<ListItem>(prefix_stack[i]).marker_width, ' ');
        }
    }
    if (consume_marker && pending_marker && pending_marker->index < prefix_stack.size())
        pending_marker.reset();
    return prefix;
}

// The fragment must be well-formed text for the markup and hold no line break: `at_line_start` is
// set again by `end_line`, and a newline passed in here would leave the following line without its
// prefix.
void PreviewWriter::push_markup(std::string_view fragment) {
    if (at_line_start) {
        markup_out += line_prefix(true);
        at_line_start = false;
    }
    markup_out += fragment;
}

void PreviewWriter::end_line() {
    // A line that ends before anything was written, such as an empty first line of code in an
    // item, still shows the item's marker.
    if (at_line_start && pending_marker) markup_out += base::trim_space_end(line_prefix(true));
    markup_out += '\n';
    at_line_start = true;
}

// Does nothing at a line start, so blocks can call it when entering and when leaving without
// producing empty lines.
void PreviewWriter::close_line() {
    if (!at_line_start) end_line();
}

// The blank line between blocks is written when the next one starts, not when the last one ends.
// The end of the preview thus gets none, and the line carries the prefix of the levels open now.
void PreviewWriter::start_block() {
    close_line();
    if (pending_blank && !markup_out.empty()) {
        // The marker is not consumed, so it waits for the block's first real line. Writing
        // directly to the output leaves `at_line_start` true for that line.
        markup_out += base::trim_space_end(line_prefix(false));
        markup_out += '\n';
    }
    pending_blank = false;
}

void PreviewWriter::end_block() {
    close_line();
    pending_blank = true;
}

void PreviewWriter::write_text(std::string_view text) {
    size_t start = 0;
    bool first = true;
    while (true) {
        const size_t newline = text.find('\n', start);
        const std::string_view piece =
            text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
        if (!first) end_line();
        first = false;
        // An empty piece is not pushed, since that would write a prefix. Text that closes with
        // "\n" therefore leaves the writer at a line start, and a following `close_line` adds
        // nothing.
        if (!piece.empty()) {
            const std::string escaped = markup_escape(piece);
            push_markup(in_code_block ? code_markup(escaped) : escaped);
        }
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
}

// The pieces joined together are the whole markup without its trailing white space. "a", a blank
// line and "b" produce "a\n\nb\n" with cuts at 0 and 2, which gives the pieces "a\n" and "\nb".
std::vector<std::string> markdown_to_pango_pieces(std::string_view markdown) {
    Conversion conversion = convert(markdown);
    const std::string& out = conversion.writer.markup_out;
    const size_t end = base::trim_space_end(out).size();
    std::vector<std::string> pieces;
    std::vector<size_t>& cuts = conversion.cuts;
    // The first piece must begin at 0, also when the document has no blocks.
    if (cuts.empty() || cuts.front() != 0) cuts.insert(cuts.begin(), 0);
    for (size_t i = 0; i < cuts.size(); ++i) {
        // Cuts past the trimmed end are pulled back to it, and the empty pieces this makes are
        // dropped.
        const size_t from = std::min(cuts[i], end);
        const size_t to = i + 1 < cuts.size() ? std::min(cuts[i + 1], end) : end;
        if (to > from) pieces.push_back(out.substr(from, to - from));
    }
    return pieces;
}

std::string markdown_to_pango(std::string_view markdown) {
    std::string joined;
    for (const std::string& piece : markdown_to_pango_pieces(markdown)) joined += piece;
    return joined;
}

// Works in stages whose order matters: block ends become newlines, the remaining tags are removed,
// entities are decoded, and long runs of newlines are shortened. Decoding comes after the removal
// so that "&lt;b&gt;" survives as the text "<b>".
std::string html_to_text(std::string_view html) {
    // Hand-written scans rather than the two patterns: on text full of "<"
    // without ">" a pattern tried at every "<" takes quadratic time.
    std::string broken;
    broken.reserve(html.size());
    for (size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            if (size_t length = block_end_tag(html, i)) {
                broken += '\n';
                i += length;
                continue;
            }
        }
        broken += html[i++];
    }
    std::string text;
    text.reserve(broken.size());
    size_t next_close = 0;
    for (size_t i = 0; i < broken.size();) {
        if (broken[i] == '<') {
            // The position of the next ">" is kept until the scan passes it, so the searches
            // together cross the text once. When none is left, the remainder cannot hold a tag and
            // is copied whole.
            if (next_close != std::string::npos && next_close <= i) next_close = broken.find('>', i + 1);
            if (next_close == std::string::npos) {
                text.append(broken, i);
                break;
            }
            // "<>" encloses nothing and stays as text, while "< b >" is removed like a tag.
            if (next_close > i + 1) {
                i = next_close + 1;
                continue;
            }
        }
        text += broken[i++];
    }
    // "&amp;" comes last, so that "&amp;lt;" ends as "&lt;" and is not decoded a second time into
    // "<".
    static constexpr std::pair<std::string_view, std::string_view> ENTITIES[] = {
        {"&lt;", "<"},    {"&gt;", ">"},     {"&quot;", "\""}, {"&#39;", "'"},   {"&apos;", "'"},
        {"&nbsp;", " "},  {"&copy;", "©"},   {"&reg;", "®"},   {"&trade;", "™"}, {"&mdash;", "—"},
        {"&ndash;", "–"}, {"&hellip;", "…"}, {"&amp;", "&"},
    };
    for (auto [entity, character] : ENTITIES) replace_all(text, entity, character);
    std::string collapsed;
    collapsed.reserve(text.size());
    int newlines = 0;
    for (char c : text) {
        if (c == '\n') {
            // At most two newlines in a row are kept, which is one empty line. Any other
            // character, a space included, starts the count again.
            if (++newlines > 2) continue;
        } else {
            newlines = 0;
        }
        collapsed += c;
    }
    return std::string(base::trim_space(collapsed));
}

std::string markdown_to_html(std::string_view markdown) {
    // The parser passes bytes that are not UTF-8 through, and the markup
    // must be UTF-8 to parse at all.
    const std::string cleaned = strip_leading_invisibles(base::make_valid_utf8(markdown), true).text;
    Parsed parsed = parse_markdown(cleaned, CMARK_OPT_DEFAULT);
    // The list of extensions belongs to the parser, which must therefore outlive this call.
    // CMARK_OPT_UNSAFE is not among the options, so the renderer leaves raw HTML out of the
    // result.
    char* html = cmark_render_html(parsed.document.get(), CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES,
                                   cmark_parser_get_syntax_extensions(parsed.parser.get()));
    std::string result = html ? html : "";
    // The library hands over a malloc'ed buffer; it is released once its text has been copied.
    free(html);
    return result;
}

std::string paragraph_to_html(std::string_view text) {
    // Escaping comes first, because it would otherwise turn the inserted "<br>" and "&quot;" into
    // visible text.
    std::string body = markup_escape(text);
    replace_all(body, "\"", "&quot;");
    replace_all(body, "\n", "<br>\n");
    return fmt::format("<p>{}</p>\n", body);
}

std::string paragraphs_to_html(std::string_view text) {
    std::string unix_text(text);
    replace_all(unix_text, "\r\n", "\n");
    std::string html;
    size_t start = 0;
    // The last piece sets `end` to the size, and adding 2 then passes it and ends the loop. With
    // "a\n\n\nb" the second piece is "\nb", whose spare newline is trimmed away. Pieces of white
    // space alone make no paragraph, so empty text gives an empty string.
    while (start <= unix_text.size()) {
        size_t end = unix_text.find("\n\n", start);
        if (end == std::string::npos) end = unix_text.size();
        std::string_view piece(unix_text.data() + start, end - start);
        while (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
        while (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
        if (!base::trim_space(piece).empty()) html += paragraph_to_html(piece);
        start = end + 2;
    }
    return html;
}

namespace {

// The end of a code span opened by the backtick run at `at`, or `at` + the
// run's length when it is never closed (the run is then plain text).
size_t skip_code_span(std::string_view text, size_t at) {
    // A run of another length does not close the span: in "``a`b``" the single backtick is passed
    // over and the result is 7. The result lies beyond `at` as long as a backtick stands there, so
    // the caller's scan moves forward.
    size_t run = 0;
    while (at + run < text.size() && text[at + run] == '`') ++run;
    for (size_t i = at + run; i < text.size();) {
        if (text[i] != '`') {
            ++i;
            continue;
        }
        size_t other = 0;
        while (i + other < text.size() && text[i + other] == '`') ++other;
        if (other == run) return i + other;
        i += other;
    }
    return at + run;
}

// The offset just after the "]" that closes the "[" at `open`; none when
// the bracket is never closed.
std::optional<size_t> close_bracket(std::string_view text, size_t open) {
    // `open` must point at a "[". In "[a [b] c]" the inner pair raises the depth to 2 and back,
    // and the result is 9. Brackets behind a backslash or inside a code span do not count.
    int depth = 0;
    for (size_t i = open; i < text.size();) {
        const char c = text[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '`') {
            i = skip_code_span(text, i);
            continue;
        }
        if (c == '[') ++depth;
        if (c == ']' && --depth == 0) return i + 1;
        ++i;
    }
    return std::nullopt;
}

// The offset just after the ")" that closes an inline destination and
// title opened at `open`.
std::optional<size_t> close_destination(std::string_view text, size_t open) {
    size_t i = open + 1;
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    // A destination in angle brackets may hold spaces and unbalanced parentheses, but no line
    // break.
    if (i < text.size() && text[i] == '<') {
        for (++i; i < text.size() && text[i] != '>' && text[i] != '\n'; ++i)
            if (text[i] == '\\') ++i;
        if (i >= text.size() || text[i] != '>') return std::nullopt;
        ++i;
    } else {
        int depth = 0;
        for (; i < text.size() && !is_ascii_space(text[i]); ++i) {
            if (text[i] == '\\') {
                ++i;
                continue;
            }
            if (text[i] == '(') ++depth;
            // A ")" closes the link when no "(" is open. In "(a(b))" the one at 4 takes the depth
            // from 1 to 0, and the one at 5 gives the result 6. An empty "()" ends here too.
            if (text[i] == ')' && depth-- == 0) return i + 1;
        }
    }
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '(')) {
        // A title runs to the matching quote or, when opened by "(", to ")"; a backslash hides the
        // character after it. Apart from white space, nothing but the final ")" may follow.
        const char close = text[i] == '(' ? ')' : text[i];
        for (++i; i < text.size() && text[i] != close; ++i)
            if (text[i] == '\\') ++i;
        if (i >= text.size()) return std::nullopt;
        ++i;
        while (i < text.size() && is_ascii_space(text[i])) ++i;
    }
    if (i < text.size() && text[i] == ')') return i + 1;
    return std::nullopt;
}

// The link whose source begins at `start`, measured in the source itself.
std::optional<MarkdownLink> scan_link(std::string_view text, size_t start, std::string destination) {
    // `start` must point at "<" or "[". "[a](b)" gives text from 1 to 2 and a source end of 6;
    // "[a][b]" ends after its second bracket, and a lone "[a]" after its first.
    MarkdownLink link;
    link.source_start = start;
    link.destination = std::move(destination);
    if (text[start] == '<') {
        const size_t close = text.find('>', start);
        if (close == std::string_view::npos) return std::nullopt;
        link.source_end = close + 1;
        link.text_start = start + 1;
        link.text_end = close;
    } else {
        auto after = close_bracket(text, start);
        if (!after) return std::nullopt;
        link.text_start = start + 1;
        link.text_end = *after - 1;
        link.source_end = *after;
        if (*after < text.size() && text[*after] == '(') {
            auto end = close_destination(text, *after);
            if (!end) return std::nullopt;
            link.source_end = *end;
        } else if (*after < text.size() && text[*after] == '[') {
            auto end = close_bracket(text, *after);
            if (!end) return std::nullopt;
            link.source_end = *end;
        }
    }
    // An empty link text is reported as an empty range at the link's start.
    if (link.text_end <= link.text_start) link.text_start = link.text_end = start;
    return link;
}

// True at the end of the text or where a UTF-8 character begins, so a range cut there does not
// split one.
bool on_boundary(std::string_view text, size_t offset) {
    return offset == text.size() ||
           (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

}  // namespace

std::vector<MarkdownLink> find_markdown_links(std::string_view markdown) {
    // The text is parsed as given, without the cleaning the other conversions do, because the
    // offsets returned must fit the caller's own text. Bare addresses are not found, as no
    // autolink extension is attached.
    Parsed parsed = parse_markdown(markdown, CMARK_OPT_DEFAULT);
    const std::vector<size_t> starts = line_starts(markdown);
    std::vector<MarkdownLink> links;
    IterPtr iter(cmark_iter_new(parsed.document.get()));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_LINK) continue;
        const char* url = cmark_node_get_url(node);
        // The parser gives a link that spans lines the line where it ends:
        // its column is right, its line is found by looking upwards for the
        // line where a link begins at that column and ends on that last line.
        const int end_line = cmark_node_get_end_line(node);
        const int column = cmark_node_get_start_column(node);
        // Start and end of the line on which the link must close. The last line has no following
        // start, so it reaches to the end of the text.
        const size_t end_line_start =
            end_line >= 1 && static_cast<size_t>(end_line) <= starts.size() ? starts[end_line - 1] : 0;
        const size_t end_line_end =
            static_cast<size_t>(end_line) < starts.size() ? starts[end_line] : markdown.size();
        std::optional<MarkdownLink> found;
        for (int line = cmark_node_get_start_line(node); line >= 1 && !found; --line) {
            auto at = offset_of(starts, markdown, line, column);
            if (!at || (markdown[*at] != '[' && markdown[*at] != '<')) continue;
            auto link = scan_link(markdown, *at, url ? url : "");
            if (link && link->source_end > end_line_start && link->source_end <= end_line_end) found = link;
            // Links come in document order, so once the search has climbed into the previous link,
            // no line further up can hold this one.
            if (links.size() && *at < links.back().source_end) break;
        }
        // A link whose place was not found, or would overlap the one before, is left out rather
        // than reported with a wrong range. The result is thus sorted and free of overlaps.
        if (!found || (!links.empty() && found->source_start < links.back().source_end)) continue;
        if (!on_boundary(markdown, found->source_start) || !on_boundary(markdown, found->source_end) ||
            !on_boundary(markdown, found->text_start) || !on_boundary(markdown, found->text_end))
            continue;
        links.push_back(std::move(*found));
    }
    return links;
}

// Keeps a stack of lower-cased names of open tags and returns its top. "<div><p></p>" gives "div";
// when everything is closed there is none.
std::optional<std::string> innermost_open_tag(std::string_view text) {
    static constexpr std::array<std::string_view, 13> VOID_ELEMENTS = {
        "br", "hr", "img", "col", "wbr", "meta", "link", "area", "base", "input", "embed", "track", "source"};
    std::vector<std::string> stack;
    size_t next_close = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        // The next ">" is remembered as in `html_to_text`, so many "<" do not each cause a new
        // search. A "<" with no ">" after it ends the scan.
        if (next_close != std::string_view::npos && next_close <= i) next_close = text.find('>', i + 1);
        if (next_close == std::string_view::npos) break;
        size_t j = i + 1;
        while (j < next_close && is_ascii_space(text[j])) ++j;
        const bool closing = j < next_close && text[j] == '/';
        if (closing) ++j;
        while (j < next_close && is_ascii_space(text[j])) ++j;
        // Not a tag, so the scan goes on from the next character and not from the ">": in "a < 3
        // <b>" the second "<" is still seen.
        if (j >= next_close || !g_ascii_isalpha(text[j])) continue;
        const size_t name_start = j;
        while (j < next_close && g_ascii_isalnum(text[j])) ++j;
        std::string name(text.substr(name_start, j - name_start));
        for (char& c : name) c = g_ascii_tolower(c);
        const std::string_view rest = base::trim_space_end(text.substr(j, next_close - j));
        i = next_close;
        if (!rest.empty() && rest.back() == '/') continue;
        if (std::find(VOID_ELEMENTS.begin(), VOID_ELEMENTS.end(), name) != VOID_ELEMENTS.end()) continue;
        if (closing) {
            auto open = std::find(stack.rbegin(), stack.rend(), name);
            // A closing tag also drops whatever was opened after its partner, so "<div><p></div>"
            // leaves nothing open; one without a partner is ignored. `base()` points one past the
            // match, hence the step back.
            if (open != stack.rend()) stack.erase(std::prev(open.base()), stack.end());
        } else {
            stack.push_back(std::move(name));
        }
    }
    if (stack.empty()) return std::nullopt;
    return stack.back();
}

}  // namespace tessarin::editor
